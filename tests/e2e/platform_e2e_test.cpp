// Platform services end to end: `conch run` processes against the account service of the real
// conch-demo-server (HTTPS on loopback, a certificate it made) and the local stand-ins.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "conch_testing/temp_dir.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using conch_e2e::Eventually;
using conch_e2e::Process;
using conch_testing::ReadFile;
using testing::HasSubstr;
using testing::Not;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs a fresh demo server for each test and judges a `conch run` child by its exit code and its
// stderr log. SetUp starts the server and reads the ports it wrote to files; Conch builds the
// child's environment from the account port, so it can only be called after SetUp. The server's
// files and each run's data and logs share one temporary directory, where the run's name keeps
// them apart.
class PlatformE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Process>(
        std::vector<std::string>{CONCH_DEMO_SERVER_BIN, "--content", CONCH_DEMO_SERVER_CONTENT, "--port-file",
                                 (work_ / "http.port").string(), "--account-port-file",
                                 (work_ / "account.port").string(), "--account-cert-file",
                                 (work_ / "account.pem").string()},
        Env{}, work_ / "server.out", work_ / "server.err");
    // The newline marks the port as completely written; the file's existence alone could let a
    // partial number through. A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(Eventually(std::chrono::seconds(20), [&] {
      return fs::exists(work_ / "http.port") && ReadFile(work_ / "http.port").find('\n') != std::string::npos;
    })) << "the demo server did not start: " << ReadFile(work_ / "server.err");
    http_port_ = Line(work_ / "http.port");
    account_port_ = Line(work_ / "account.port");
  }
  void TearDown() override {
    if (server_) {
      // Asks for an orderly exit first; a server still running after 10 s is killed and reaped by
      // Process's destructor.
      server_->Signal(SIGTERM);
      server_->Wait(std::chrono::seconds(10));
    }
  }
  // The text before the first newline, so "8080\n" gives "8080"; without a newline the whole text
  // comes back.
  static std::string Line(const fs::path& file) {
    std::string text = ReadFile(file);
    return text.substr(0, text.find('\n'));
  }
  // The settings below replace entries of the same name in `env`; other entries pass through. The
  // caller must hold the result, since destroying it kills a running child.
  std::unique_ptr<Process> Conch(const std::string& name, const std::string& package, Env env) {
    env["CONCH_ACCOUNT_HOST"] = "https://127.0.0.1:" + account_port_;
    env["CONCH_ACCOUNT_CA_FILE"] = (work_ / "account.pem").string();
    // No value means unset, so a setting inherited from the developer's shell cannot reach the
    // child.
    env["CONCH_CHAT_SERVER"] = std::nullopt;
    env["no_proxy"] = "127.0.0.1,localhost";
    env["NO_PROXY"] = "127.0.0.1,localhost";
    return std::make_unique<Process>(
        std::vector<std::string>{CONCH_BIN, "run", "--package", package, "--data", (work_ / (name + ".data")).string(),
                                 "--app-version", "1.0.12", "--seconds", "60"},
        env, work_ / (name + ".out"), work_ / (name + ".log"));
  }
  std::string Log(const std::string& name) { return ReadFile(work_ / (name + ".log")); }

  conch_testing::TempDir temp_;
  fs::path work_ = temp_.Path();
  // Declared after `temp_` and so destroyed before it: the process is gone before its directory
  // is.
  std::unique_ptr<Process> server_;
  std::string http_port_;
  std::string account_port_;
};

TEST_F(PlatformE2eTest, EveryServiceWorksFromLuaThroughConchRun) {
  auto run = Conch("platform", CONCH_E2E_PLATFORM_PACKAGE_DIR, {});
  // The wait outlasts the child's own 60 s run limit by 10 s; a child that still hangs yields
  // nullopt, which fails the comparison.
  ASSERT_EQ(run->Wait(std::chrono::seconds(70)), 0) << Log("platform");
  const std::string log = Log("platform");
  EXPECT_THAT(log, HasSubstr("platform: device id 32 hex digits, system version 34, app id "));
  EXPECT_THAT(log, HasSubstr("package check true"));
  EXPECT_THAT(log, HasSubstr("platform: push token of 19 characters"));
  EXPECT_THAT(log, HasSubstr("platform: login reply with code S1 and a uid: true"));
  EXPECT_THAT(log, HasSubstr(R"(platform: conversion {"af_status":"Organic"})"));
  EXPECT_THAT(log, HasSubstr("platform: appsflyer event sent: true, firebase event sent: true"));
  EXPECT_THAT(log, HasSubstr("platform: sign-in facebook -> facebook|cancel||, state 999"));
  // Both facebook outcomes, cancelled and signed in, must appear in this one run; separate
  // substring checks do not fix their order.
  EXPECT_THAT(log, HasSubstr("platform: sign-in facebook -> facebook|77|Ann|, state 999"));
  EXPECT_THAT(log, HasSubstr("platform: sign-in google -> google|error||, state 999"));
  EXPECT_THAT(log, HasSubstr("platform: sign-in apple -> apple|error||, state 999"));
  EXPECT_THAT(log, HasSubstr("platform: review: requestReviewFlow,launchReviewFlow:review-1"));
  // Matched as one string, so the order counts, including the second load after the close.
  EXPECT_THAT(log, HasSubstr("platform: ad events Loaded,Shown,Reward,Closed,Loaded"));
  EXPECT_THAT(log, HasSubstr("platform: all done"));
  EXPECT_THAT(log, HasSubstr("SdkManager: account service at https://127.0.0.1:" + account_port_ + "/login.do"));
  // Never on the log: the push token, the account's ids, the reply, the signed form.
  EXPECT_THAT(log, Not(HasSubstr("e2e-push-token-0412")));
  EXPECT_THAT(log, Not(HasSubstr("demo-uid-")));
  EXPECT_THAT(log, Not(HasSubstr("demo-sid-")));
  // Matching the field name catches a leaked form whatever value it carries.
  EXPECT_THAT(log, Not(HasSubstr("token=")));
  EXPECT_THAT(log, Not(HasSubstr("device_id=")));
}

TEST_F(PlatformE2eTest, TheDemoSignsInBeforeTheGameStep) {
  auto demo = Conch("demo", CONCH_DEMO_PACKAGE_DIR, {{"CONCH_DEMO_SERVER", "http://127.0.0.1:" + http_port_}});
  ASSERT_EQ(demo->Wait(std::chrono::seconds(70)), 0) << Log("demo");
  const std::string log = Log("demo");
  const size_t signed_in = log.find("game: signed in to the account service");
  const size_t connected = log.find("game: connected to the game server");
  // Both must be found before comparing: npos is the largest size_t, so a missing connection line
  // would pass the order check.
  ASSERT_NE(signed_in, std::string::npos) << log;
  ASSERT_NE(connected, std::string::npos) << log;
  EXPECT_LT(signed_in, connected);
  EXPECT_THAT(log, Not(HasSubstr("demo-uid-")));
}

}  // namespace
