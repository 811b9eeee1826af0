/*
 * Pins down how version texts are ordered and how the two version records read and write JSON. A
 * table drives CompareVersionText, and a separate test checks that Ver::Compare passes its own
 * version as the first text. The sign runs against the habit of strcmp: a positive result means
 * the second text is higher, a negative one the first. The JSON tests separate text that yields no
 * record from a record whose member is missing or has the wrong type.
 */
#include "shell/startup/ver.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// The texts are optional because an absent version and an empty one are separate inputs.
struct CompareCase {
  std::optional<std::string> a, b;
  int32_t expected;
};

std::string Show(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "(absent)"; }

// Field counts are settled before field values: "2.0" against "1.0.0" gives 1, as three fields
// beat two although 2 exceeds 1. With equal counts the first differing field decides by
// subtraction, so "1.2" against "1.10" gives 10 - 2 = 8. Identical texts give 0 even when they
// cannot be parsed, as "abc" shows.
TEST(VersionCompare, Table) {
  const CompareCase cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"1.2", "1.10", 8},
      {"1.10", "1.2", -8},
      {"2.0", "1.0.0", 1},
      {"1.0.0", "2.0", -1},
      {"1.02", "1.2", 0},
      {"", "1.0", 1},
      {"1.0", "", -1},
      {"", "", 0},
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, "1.0", 1},
      {"1.0.3", std::nullopt, -1},
      {"abc", "abc", 0},
      {"1.3", "1.3.0", 1},
      {"1.0.5", "1.0.7", 2},
      {"1.0.7", "1.0.5", -2},
      // Differences beyond the 32-bit range keep their sign.
      {"-2147483648", "2147483647", 2147483647},
      {"2147483647", "-2147483648", -2147483647 - 1},
      // Unparseable fields, once reached, make the first text the higher one.
      {"1.0a", "1.0", -1},
      {"1.0", "1.0a", -1},
      {"1..2", "1.0.2", -1},
      {"1.2.", "1.2.3", -1},
      {"1.99999999999", "1.2", -1},
      {"1. 2", "1.2", -1},
      {"abc", "abd", -1},
      // Fields before the bad one still decide, and so do field counts.
      {"1.0a", "2.0", 1},
      {"1.0a", "1.0.0", 1},
      {"1..2", "1.0", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersionText(c.a, c.b), c.expected) << "A=" << Show(c.a) << " B=" << Show(c.b);
}

TEST(Ver, CompareUsesOwnVersionAsFirst) {
  Ver packaged, downloaded;
  packaged.ver = "1.0.7";
  downloaded.ver = "1.0.5";
  EXPECT_LT(packaged.Compare(downloaded), 0);
  EXPECT_GT(downloaded.Compare(packaged), 0);
}

TEST(Ver, JsonRoundTripAndTolerance) {
  auto v = Ver::FromJson(R"({"ver":"1.0.12","files":[1,2]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ver, "1.0.12");
  EXPECT_EQ(Ver::FromJson(v->ToJson())->ver, "1.0.12");
  EXPECT_EQ(Ver::FromJson(R"({"Ver":"1.0"})")->ver, "");  // exact member names only
  // A member of the wrong type reads like a missing one: the record exists and its version is
  // empty.
  EXPECT_EQ(Ver::FromJson(R"({"ver":3})")->ver, "");
  EXPECT_FALSE(Ver::FromJson("not json"));
  EXPECT_FALSE(Ver::FromJson("[]"));
  EXPECT_EQ(Ver().ToJson(), R"({"ver":""})");
}

TEST(AppVersion, AbsentMemberStaysAbsent) {
  auto a = AppVersion::FromJson(R"({"app_version":"1.3"})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->app_version, "1.3");
  EXPECT_EQ(AppVersion::FromJson(a->ToJson())->app_version, "1.3");
  auto none = AppVersion::FromJson(R"({"other":"1.3"})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->app_version);
  // An absent version is left out of the JSON, where Ver writes an empty string, so absence
  // survives a round trip.
  EXPECT_EQ(AppVersion().ToJson(), "{}");
  EXPECT_FALSE(AppVersion::FromJson(""));
}

}  // namespace
}  // namespace shell
