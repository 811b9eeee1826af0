#include "engine/core/utf8.h"

#include <gtest/gtest.h>

#include <random>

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

// The block-wise check against the sequence-by-sequence repair: text is well-formed exactly when
// repairing leaves it as it is. Pieces land at every offset around the 16-byte blocks, so each
// kind of fault is seen inside a block, across two and in the padded tail.
TEST(Utf8Text, ValidityAgreesWithRepairAtEveryOffset) {
  const std::string pieces[] = {
      "a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF",
      "\xED\x9F\xBF", "\xEE\x80\x80",                                      // well-formed edges
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC3", "\xE0\x80\x80", "\xE0\x9F\xBF",  // ill-formed
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFF", "\xFE", "\xE4\xB8", "\xF0\x9F\x98", "\xC3\xA9\xA9"};
  for (const std::string& piece : pieces) {
    for (size_t before = 0; before < 40; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{17}}) {
        const std::string text = std::string(before, 'x') + piece + std::string(after, 'y');
        ASSERT_EQ(IsValidUtf8(text), Utf8Text(text) == text) << testing::PrintToString(text);
      }
    }
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t count = rng() % 24;
    for (size_t k = 0; k < count; ++k) text += pieces[rng() % (round % 2 ? 8 : std::size(pieces))];
    ASSERT_EQ(IsValidUtf8(text), Utf8Text(text) == text) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace engine
