// Chat end to end: real `conch run` processes against the chat server of the real
// conch-demo-server on loopback.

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
using Env = std::map<std::string, std::optional<std::string>>;

// Gives each test its own demo server and working directory. The server reports its ports through
// files, so no port number is fixed here.
class ChatE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::path port_file = work_ / "chat.port";
    server_ = std::make_unique<Process>(
        std::vector<std::string>{CONCH_DEMO_SERVER_BIN, "--content", CONCH_DEMO_SERVER_CONTENT, "--port-file",
                                 (work_ / "http.port").string(), "--chat-port-file", port_file.string()},
        Env{}, work_ / "server.out", work_ / "server.err");
    // An existing file may still be half written, so the wait is for its newline. Only http.port
    // is polled; the chat port file is read right after and must be complete by then.
    ASSERT_TRUE(Eventually(std::chrono::seconds(10), [&] {
      return fs::exists(work_ / "http.port") && ReadFile(work_ / "http.port").find('\n') != std::string::npos;
    })) << "the demo server did not start";
    std::string port = ReadFile(port_file);
    chat_address_ = "127.0.0.1:" + port.substr(0, port.find('\n'));
    http_port_ = ReadFile(work_ / "http.port");
    http_port_ = http_port_.substr(0, http_port_.find('\n'));
  }
  // Also runs when an assertion in SetUp fails. Waiting after the signal lets the server exit
  // before the fixture's members are destroyed.
  void TearDown() override {
    if (server_) {
      server_->Signal(SIGTERM);
      server_->Wait(std::chrono::seconds(10));
    }
  }

  // The name selects the data directory and the output files, so processes within one test need
  // different names. The environment is taken by value, and the entries set here override the
  // caller's.
  std::unique_ptr<Process> Conch(const std::string& name, const std::string& package, Env env) {
    env["CONCH_CHAT_SERVER"] = chat_address_;
    // Programs differ in which spelling they read, so both are set to keep loopback traffic away
    // from any configured proxy.
    env["no_proxy"] = "127.0.0.1,localhost";
    env["NO_PROXY"] = "127.0.0.1,localhost";
    return std::make_unique<Process>(
        std::vector<std::string>{CONCH_BIN, "run", "--package", package, "--data", (work_ / (name + ".data")).string(),
                                 "--app-version", "1.0", "--seconds", "40"},
        env, work_ / (name + ".out"), work_ / (name + ".log"));
  }
  std::string Log(const std::string& name) { return ReadFile(work_ / (name + ".log")); }

  // The order matters: work_ is initialised from temp_, and server_ is destroyed before either of
  // them.
  conch_testing::TempDir temp_;
  fs::path work_ = temp_.Path();
  std::unique_ptr<Process> server_;
  std::string chat_address_;
  std::string http_port_;
};

TEST_F(ChatE2eTest, TwoConchRunsChatThroughTheLoopbackServer) {
  auto ann = Conch("ann", CONCH_E2E_CHAT_PACKAGE_DIR, {{"CHAT_USER", "ann"}, {"CHAT_PEER", "bob"}});
  // Started before waiting for ann, because each side has to see the other while both are running.
  auto bob = Conch("bob", CONCH_E2E_CHAT_PACKAGE_DIR, {{"CHAT_USER", "bob"}, {"CHAT_PEER", "ann"}});
  // The wait is longer than the 40 passed as --seconds, leaving room for a run that uses all of
  // it. EXPECT lets bob's result be reported even when ann fails.
  EXPECT_EQ(ann->Wait(std::chrono::seconds(50)), 0) << Log("ann");
  EXPECT_EQ(bob->Wait(std::chrono::seconds(50)), 0) << Log("bob");
  EXPECT_THAT(Log("ann"), HasSubstr("chat: ann saw bob"));
  EXPECT_THAT(Log("ann"), HasSubstr("): hello from bob"));
  EXPECT_THAT(Log("bob"), HasSubstr("chat: bob saw ann"));
  EXPECT_THAT(Log("bob"), HasSubstr("): hello from ann"));
  // The backslashes are part of the log text, since Data is JSON held as a string inside JSON. The
  // match ends before the outer closing brace, so further fields may follow.
  EXPECT_THAT(Log("ann"), HasSubstr(R"(chat: ann sent {"Message":"hello from ann","Data":"{\"from\":\"ann\"}")"));
  EXPECT_THAT(Log("ann"), HasSubstr("SendBirdChat: chat server " + chat_address_));
  EXPECT_THAT(Log("ann") + Log("bob"), testing::Not(HasSubstr(std::string(40, '0'))))
      << "the access token is never logged";
}

// This package needs the HTTP address as well as the chat address that Conch adds.
TEST_F(ChatE2eTest, TheDemoSpeaksOnTheWorldChannel) {
  auto demo = Conch("demo", CONCH_DEMO_PACKAGE_DIR,
                    {{"CONCH_DEMO_SERVER", "http://127.0.0.1:" + http_port_}, {"CONCH_CHAT_USER", "demo_1"}});
  // Fatal, because the checks below would only repeat the failure on an incomplete log.
  ASSERT_EQ(demo->Wait(std::chrono::seconds(50)), 0) << Log("demo");
  EXPECT_THAT(Log("demo"), HasSubstr(R"(game: chat sent: {"Message":"hello from content 1.0.1","Data":"{\"from\":\"demo\"}","Sender":{"UserId":"demo_1")"));
  // The history page holds our message; the server's welcome is an administrator's and is left out.
  EXPECT_THAT(Log("demo"), HasSubstr(R"(game: chat history: [{"Message":"hello from content 1.0.1")"));
  EXPECT_THAT(Log("demo"), testing::Not(HasSubstr("Welcome to the world channel")));
  EXPECT_THAT(Log("demo"), HasSubstr("game: world chat done"));
}

}  // namespace
