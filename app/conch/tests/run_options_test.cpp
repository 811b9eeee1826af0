/*
 * Holds ParseRunOptions to its contract: flags on the command line override the defaults passed
 * in, values left out keep them, and bad input gives no options but an error text. The default
 * version is also compared with the help text from RunUsage.
 */
#include "run_options.h"

#include <gtest/gtest.h>

namespace conch {
namespace {

TEST(RunOptions, ParsesEveryFlagAndKeepsDefaults) {
  RunOptions defaults;
  defaults.package = "/pkg";
  defaults.data = "/data";
  auto r = ParseRunOptions({"--app-version", "1.3", "--frames", "20", "--fixed-dt", "0.05"}, defaults);
  ASSERT_TRUE(r.options) << r.error;
  // The arguments say nothing of the package, so /pkg can only have come from defaults.
  EXPECT_EQ(r.options->package, "/pkg");
  EXPECT_EQ(r.options->app_version, "1.3");
  EXPECT_EQ(*r.options->frames, 20);
  EXPECT_DOUBLE_EQ(*r.options->fixed_dt, 0.05);
}

TEST(RunOptions, DefaultAppVersionIsTheOneTheHelpNames) {
  auto r = ParseRunOptions({"--frames", "1"}, RunOptions{});
  ASSERT_TRUE(r.options) << r.error;
  ASSERT_FALSE(r.options->app_version.empty());
  const std::string usage = RunUsage();
  EXPECT_NE(usage.find("--app-version"), std::string::npos) << usage;
  EXPECT_NE(usage.find("(default " + r.options->app_version + ")"), std::string::npos) << usage;
}

TEST(RunOptions, RejectsBadInput) {
  struct Case {
    std::vector<std::string> args;
    std::string error_part;
  };
  const Case cases[] = {
      {{"--seconds"}, "missing value"},
      {{"--seconds", "-1"}, "positive number"},
      {{"--seconds", "abc"}, "positive number"},
      {{"--frames", "1.5"}, "whole number"},
      {{"--fixed-dt", "0"}, "positive number"},
      {{"--seconds", "1", "--frames", "2"}, "exclude"},
      {{"--bogus", "1"}, "unknown option"},
      {{"--app-version", ""}, "needs a version text"},
  };
  // Only a fragment of each message is matched, so the wording around it may change. The
  // "--fixed-dt 0" case pins zero as not positive.
  for (const auto& c : cases) {
    auto r = ParseRunOptions(c.args, {});
    EXPECT_FALSE(r.options) << c.args[0];
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace conch
