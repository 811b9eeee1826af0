#include "engine/core/utf8.h"

#include "engine/core/utf8_check.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace engine {
namespace {

TEST(Utf8Text, KeepsWellFormedTextAndReplacesIllFormedParts) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\x80" "b", "a" + r + "b"},                 // lone continuation byte
      {"\xC3", r},                                 // cut at the end
      {"\xE4\xB8" "x", r + "x"},                    // truncated three-byte sequence: one replacement
      {"\xC0\xAF", r + r},                          // overlong encoding
      {"\xED\xA0\x80", r + r + r},                  // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"\xFF", r},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Text(c.in), c.out) << testing::PrintToString(c.in);
}

// Every block-wise check against the sequence-by-sequence repair: text is well-formed exactly when
// repairing leaves it as it is. Pieces land at every offset around the 16- and 32-byte blocks and
// before and after runs of ASCII that the wide check skips, so each kind of fault is seen inside
// a block, across two, in a short tail and in the last block that overlaps the one before it.
TEST(Utf8Text, ValidityAgreesWithRepairAtEveryOffset) {
  struct Check {
    const char* name;
    bool (*valid)(const uint8_t*, size_t);
  };
  std::vector<Check> checks = {
      {"dispatch", [](const uint8_t* p, size_t n) { return IsValidUtf8({reinterpret_cast<const char*>(p), n}); }},
      {"scalar", utf8_check::Scalar}};
  if (utf8_check::CpuHasSsse3()) checks.push_back({"ssse3", utf8_check::Ssse3});
  if (utf8_check::CpuHasAvx2()) checks.push_back({"avx2", utf8_check::Avx2});
  auto agrees = [&](const std::string& text) {
    const bool repairKeepsIt = Utf8Text(text) == text;
    for (const Check& check : checks) {
      if (check.valid(reinterpret_cast<const uint8_t*>(text.data()), text.size()) != repairKeepsIt) {
        ADD_FAILURE() << check.name << " says " << !repairKeepsIt << " for " << testing::PrintToString(text);
        return false;
      }
    }
    return true;
  };
  const std::string pieces[] = {
      "a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF",
      "\xED\x9F\xBF", "\xEE\x80\x80",                                      // well-formed edges
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC3", "\xE0\x80\x80", "\xE0\x9F\xBF",  // ill-formed
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFF", "\xFE", "\xE4\xB8", "\xF0\x9F\x98", "\xC3\xA9\xA9"};
  for (const std::string& piece : pieces) {
    for (size_t before = 0; before < 100; ++before) {
      for (size_t after : {0, 1, 2, 3, 17, 31, 33, 70}) {
        ASSERT_TRUE(agrees(std::string(before, 'x') + piece + std::string(after, 'y')));
        // The same with well-formed multi-byte text around it, so no block is skipped as ASCII.
        std::string around;
        while (around.size() < before) around += "\xE4\xB8\xAD";
        ASSERT_TRUE(agrees(around + piece + std::string(after, 'y')));
      }
    }
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t count = rng() % (round % 3 ? 24 : 90);
    for (size_t k = 0; k < count; ++k) text += pieces[rng() % (round % 2 ? 8 : std::size(pieces))];
    ASSERT_TRUE(agrees(text));
  }
}

}  // namespace
}  // namespace engine
