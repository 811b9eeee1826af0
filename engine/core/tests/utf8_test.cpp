#include "engine/core/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace engine
