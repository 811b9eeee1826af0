/*
 * Checks the bundle format by writing bundles with BundleWriter and loading them back from memory.
 * The failure tests take the bytes of one small valid bundle, cut or patch them at known offsets,
 * and expect the load to fail with a fitting message. The offsets mirror the binary layout, so a
 * change of format has to be made here too.
 */
#include "engine/io/bundle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace engine {
namespace {

// The order of adding matters: CorruptHeadersAndEntriesAreErrors patches the first entry by offset
// and counts on it being ui/main.prefab.
std::string SmallBundle() {
  BundleWriter writer;
  EXPECT_TRUE(writer.AddText("ui/main.prefab", "root { }"));
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x00, 0xFF};
  EXPECT_TRUE(writer.AddBytes("icons/a.png", png));
  EXPECT_TRUE(writer.AddText("empty.txt", ""));
  return writer.Write();
}

// Overwrites four bytes, lowest first: 0x01020304 becomes 04 03 02 01. The string must already
// reach past at + 3.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(BundleTest, RoundTripKeepsKindsNamesAndBytes) {
  std::string error;
  auto bundle = Bundle::LoadFromMemory(SmallBundle(), error);
  ASSERT_TRUE(bundle) << error;
  // Names come back sorted, not in the order they were added.
  EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"empty.txt", "icons/a.png", "ui/main.prefab"}));
  const BundleAsset* png = bundle->Find("icons/a.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->kind, AssetKind::Bytes);
  // The explicit length 6 keeps the NUL in the middle; without it the string would end after
  // "PNG".
  EXPECT_EQ(png->data, std::string("\x89PNG\0\xFF", 6));
  EXPECT_EQ(bundle->Find("ui/main.prefab")->kind, AssetKind::Text);
  EXPECT_EQ(bundle->Load("ui/main.prefab"), "root { }");
  EXPECT_EQ(bundle->Load("empty.txt"), "");
  EXPECT_FALSE(bundle->Load("missing"));
  // Names are matched whole: "ui" is merely the start of one.
  EXPECT_FALSE(bundle->Contains("ui"));
}

TEST(BundleTest, EmptyBundleLoads) {
  std::string error;
  auto bundle = Bundle::LoadFromMemory(BundleWriter().Write(), error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->Size(), 0u);
}

TEST(BundleTest, WriterRefusesEmptyAndRepeatedNames) {
  BundleWriter writer;
  EXPECT_FALSE(writer.AddText("", "x"));
  EXPECT_TRUE(writer.AddText("a", "1"));
  // Text and byte assets share one set of names, so the other kind does not get round the check.
  // The first value must survive the refusal.
  EXPECT_FALSE(writer.AddBytes("a", {}));
  std::string error;
  auto bundle = Bundle::LoadFromMemory(writer.Write(), error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->Load("a"), "1");
}

TEST(BundleTest, EveryTruncationIsAnError) {
  const std::string full = SmallBundle();
  // Covers all proper prefixes, from zero bytes to one short of the full length, so a cut inside
  // any field is tried.
  for (size_t length = 0; length < full.size(); ++length) {
    std::string error;
    EXPECT_FALSE(Bundle::LoadFromMemory(std::string_view(full).substr(0, length), error))
        << "length " << length;
    EXPECT_NE(error.find("truncated"), std::string::npos) << "length " << length << ": " << error;
  }
}

TEST(BundleTest, CorruptHeadersAndEntriesAreErrors) {
  const std::string full = SmallBundle();
  // 8 + 4 + 4 bytes. The version therefore sits at offset 8 and the count at 12, where the cases
  // patch them.
  const size_t first_entry = 16;  // magic, version, count
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  };
  // Patches a fresh copy, so one case's damage does not leak into the next.
  auto with = [&](auto change) {
    std::string bytes = full;
    change(bytes);
    return bytes;
  };
  // An entry is a kind byte, a name length, the name, a data length and the data. In the first
  // entry the name length is at 16 + 1 = 17 and the name at 21; "ui/main.prefab" has 14
  // characters, so the data length is at 16 + 5 + 14 = 35. The bundle holds three assets: a count
  // of 4 runs out of bytes, and 2 leaves the third entry over.
  const Case cases[] = {
      {"bad magic", with([](std::string& b) { b[0] = 'X'; }), "bad magic"},
      {"other version", with([](std::string& b) { PutU32(b, 8, 2); }), "version 2"},
      {"huge asset count", with([](std::string& b) { PutU32(b, 12, 0xFFFFFFFF); }), "declares"},
      {"count one too high", with([](std::string& b) { PutU32(b, 12, 4); }), "truncated"},
      {"count one too low", with([](std::string& b) { PutU32(b, 12, 2); }), "unexpected bytes"},
      {"huge name length", with([&](std::string& b) { PutU32(b, first_entry + 1, 0xFFFFFFF0); }),
       "truncated"},
      {"huge data length", with([&](std::string& b) { PutU32(b, first_entry + 5 + 14, 0x7FFFFFFF); }),
       "truncated"},
      {"unknown kind", with([&](std::string& b) { b[first_entry] = 7; }), "unknown kind"},
      {"empty name", with([&](std::string& b) { PutU32(b, first_entry + 1, 0); }), ""},
      {"trailing byte", full + "x", "unexpected bytes"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Bundle::LoadFromMemory(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // An empty expected text is found in any string, so the "empty name" case asks for no
    // particular wording.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BundleTest, RepeatedNameInInputIsAnError) {
  // Two entries of the same name can only come from a damaged or hand-made file.
  std::string bytes(Bundle::kMagic);
  // Version 1, then a count of 2, both with the lowest byte first.
  bytes += std::string("\x01\0\0\0\x02\0\0\0", 8);
  // Kind 1, name length 1, "a", data length 1, "z": 1 + 4 + 1 + 4 + 1 = 11 bytes. The writer
  // refuses a second "a", so the entries are built by hand.
  for (int i = 0; i < 2; ++i) bytes += std::string("\x01\x01\0\0\0a\x01\0\0\0z", 11);
  std::string error;
  EXPECT_FALSE(Bundle::LoadFromMemory(bytes, error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

}  // namespace
}  // namespace engine
