// The signed login against a loopback account server: the form, the token, retries and their
// timing, and what reaches the scripts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform_test_support.h"
#include "shell/platform_services/sdk_manager.h"
#include "shell/startup/version_check.h"

namespace shell {
namespace {

using testing_support::AccountServer;
using testing_support::kWallStartSeconds;
using testing_support::WallAt;

std::string LowerMd5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The value of `field` in an URL-encoded body (values here need no decoding).
std::string Field(const std::string& body, const std::string& field) {
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('&', start);
    std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (pair.rfind(field + "=", 0) == 0) return pair.substr(field.size() + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "<missing>";
}

const char* const kReply = R"({"uid":"secret-uid-7781","sid":"s-42","httpURI":"http://game/","deviceID":"d",)"
                           R"("extra":{"n":[1,2]},"name":"\u00e9t\u00e9 \ud83d\ude00"})";

class LoginTest : public ::testing::Test {
 protected:
  void Start(std::function<AccountServer::Reply(int)> reply, bool https = false,
             std::chrono::system_clock::time_point wall = WallAt(kWallStartSeconds)) {
    VersionCheck::runningAppVersion = "1.0.12";
    fixture_ = std::make_unique<testing_support::WorldFixture>(wall);
    server_ = std::make_unique<AccountServer>(fixture_->Clock(), fixture_->Dir(), https, std::move(reply));
    testing_support::UseAccountServer(*server_);
    node_ = engine::Node::Create(fixture_->World(), "Sdk");
    sdk_ = node_->AddComponent<SdkManager>();
    sdk_->Init("S7", "2.3.4");
  }
  void TearDown() override {
    if (fixture_) {
      std::vector<std::string> secrets{std::string(conch::settings::account_salt), sdk_device_id_, "secret-uid-7781",
                                       "s-42"};
      for (const auto& seen : server_->Seen()) {
        secrets.push_back(Field(seen.body, "token"));
        secrets.push_back(seen.body);
      }
      fixture_->ExpectLogFreeOf(secrets);
    }
    testing_support::ForgetAccountServer();
    fixture_.reset();  // first: its web client closes the connections the server keeps alive
    server_.reset();
    VersionCheck::runningAppVersion.clear();
  }
  void Login() {
    sdk_device_id_ = sdk_->getDeviceid();
    sdk_->Login([this](std::string text) { heard_.push_back(std::move(text)); });
  }
  bool Heard(size_t n, int max_frames = 4000, double seconds = 1.0 / 64) {
    return fixture_->FramesUntil([&] { return heard_.size() >= n; }, max_frames, seconds);
  }

  std::unique_ptr<testing_support::WorldFixture> fixture_;
  std::unique_ptr<AccountServer> server_;
  engine::Node* node_ = nullptr;
  SdkManager* sdk_ = nullptr;
  std::string sdk_device_id_;
  std::vector<std::string> heard_;
};

// Over HTTPS with the test's own certificate: the whole form, in order, signed with exactly the
// texts it carries; at T + 0.999 s the time is still T.
TEST_F(LoginTest, HttpsFormCarriesEveryFieldInOrderAndIsSignedWithWhatItSends) {
  Start([](int) { return AccountServer::Reply{200, kReply}; }, true, WallAt(kWallStartSeconds, 999));
  Login();
  ASSERT_TRUE(Heard(1)) << ::testing::PrintToString(fixture_->LogSink().Messages());

  auto seen = server_->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/login.do");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  const std::string id = sdk_->getDeviceid();
  const std::string time = std::to_string(kWallStartSeconds);
  const std::string token = LowerMd5(id + time + std::string(conch::settings::account_salt));
  EXPECT_EQ(seen[0].body, "device_id=" + id + "&client=1000012&time=" + time + "&sid=&code=S7&token=" + token +
                              "&hotVersion=2.3.4");
  EXPECT_THAT(token, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(heard_, std::vector<std::string>{kReply}) << "the body, byte for byte";
  EXPECT_EQ(sdk_->LastPlayerInfo().uid, "secret-uid-7781");
  EXPECT_EQ(sdk_->LastPlayerInfo().httpURI, "http://game/");
}

TEST_F(LoginTest, AServiceThatAlwaysFailsGetsSixRequestsOneSecondApartThenOneConnectError) {
  Start([](int) { return AccountServer::Reply{500, "{}"}; });
  Login();
  ASSERT_TRUE(Heard(1));
  fixture_->Frames(64 * 5);  // nothing more follows

  auto seen = server_->Seen();
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 1; i < seen.size(); ++i) {
    // Sent on the first frame at least 1 s after the failure was seen.
    EXPECT_GE(seen[i].at - seen[i - 1].at, 1.0) << i;
    EXPECT_LT(seen[i].at - seen[i - 1].at, 1.2) << i;
    EXPECT_NE(Field(seen[i].body, "token"), "<missing>");
  }
  EXPECT_EQ(heard_, std::vector<std::string>{"sdkConnectError"});
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(fixture_->LogSink().Count("retryReconnect\uFF1A" + std::to_string(n)), 1u);
  EXPECT_TRUE(fixture_->LogSink().Contains("getError:HTTP/1.1 500"));

  // The count is spent: a new Login makes one request and hears the error at once.
  Login();
  ASSERT_TRUE(Heard(2));
  fixture_->Frames(64 * 3);
  EXPECT_EQ(server_->Count(), 7u);
  EXPECT_EQ(heard_.back(), "sdkConnectError");
}

// Every request hangs: each ends at its 30 s time-out, the next follows 1 s later.
TEST_F(LoginTest, AHangingServerCostsThirtySecondsPerRequest) {
  Start([](int) { return AccountServer::Reply{200, "", true}; });
  Login();
  // The clock does not move on while a request the client sent has not reached the server, so each
  // arrival carries the time of the frame that sent it (a loaded machine delays arrivals by frames).
  auto& web = fixture_->World().Service<engine::WebClient>();
  size_t sent = 0;
  bool was_in_flight = false;
  for (int i = 0; i < 2000 && heard_.empty(); ++i) {
    const bool in_flight = web.InFlightCount() > 0;
    if (in_flight && !was_in_flight) ++sent;
    was_in_flight = in_flight;
    // Frames of no time move the transfer along until the server has it.
    for (int spin = 0; spin < 2000 && server_->Count() < sent; ++spin)
      fixture_->Frame(0.0, std::chrono::milliseconds(5));
    ASSERT_EQ(server_->Count(), sent);
    fixture_->Frame(0.25);
  }
  ASSERT_EQ(heard_.size(), 1u);
  auto seen = server_->Seen();
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].at - seen[i - 1].at, 31.0) << i;
    EXPECT_LT(seen[i].at - seen[i - 1].at, 31.6) << i;
  }
  EXPECT_EQ(heard_, std::vector<std::string>{"sdkConnectError"});
  EXPECT_TRUE(fixture_->LogSink().Contains("getError:Request timeout"));
}

// Replies that are not an accepted login take the retry path; the scripts hear one outcome.
TEST_F(LoginTest, RepliesThatAreNotAnAcceptedLoginAreRetried) {
  struct Case {
    const char* what;
    AccountServer::Reply first;
  };
  const Case cases[] = {
      {"204", {204, ""}},
      {"404", {404, "{}"}},
      {"200 with an array", {200, "[1,2]"}},
      {"200 with no JSON", {200, "<html>"}},
      {"200 with an empty body", {200, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start([first = c.first](int n) { return n == 0 ? first : AccountServer::Reply{200, kReply}; });
    Login();
    ASSERT_TRUE(Heard(1));
    fixture_->Frames(64 * 2);
    EXPECT_EQ(server_->Count(), 2u);
    EXPECT_EQ(heard_, std::vector<std::string>{kReply});
    EXPECT_EQ(sdk_->RetryCount(), 0);
    TearDown();
    heard_.clear();
  }
}

TEST_F(LoginTest, ABodyThatIsNeverAnObjectEndsInOneConnectError) {
  Start([](int) { return AccountServer::Reply{200, "\"just text\""}; });
  Login();
  ASSERT_TRUE(Heard(1));
  fixture_->Frames(64 * 3);
  EXPECT_EQ(server_->Count(), 6u);
  EXPECT_EQ(heard_, std::vector<std::string>{"sdkConnectError"});
}

// Three failures, then a 200: the body arrives exactly, and the budget is whole again.
TEST_F(LoginTest, ASuccessAfterFailuresResetsTheRetryBudget) {
  Start([](int n) { return n == 3 ? AccountServer::Reply{200, kReply} : AccountServer::Reply{503, ""}; });
  Login();
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_[0], kReply);
  EXPECT_EQ(server_->Count(), 4u);
  EXPECT_EQ(sdk_->RetryCount(), 0);

  Login();  // requests 4.. all fail: six of them
  ASSERT_TRUE(Heard(2));
  EXPECT_EQ(heard_[1], "sdkConnectError");
  EXPECT_EQ(server_->Count(), 10u);
}

TEST_F(LoginTest, RetriesRunOnRealTimeWhileTheGameIsPaused) {
  Start([](int n) { return n == 0 ? AccountServer::Reply{500, ""} : AccountServer::Reply{200, kReply}; });
  fixture_->World().SetTimeScale(0);
  Login();
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_[0], kReply);
}

// Destroyed while waiting to retry: no request follows, and no callback.
TEST_F(LoginTest, AComponentDestroyedMidWaitSendsNothing) {
  Start([](int) { return AccountServer::Reply{500, ""}; });
  Login();
  ASSERT_TRUE(fixture_->FramesUntil([&] { return fixture_->LogSink().Contains("retryReconnect"); }));
  engine::Object::Destroy(node_);
  fixture_->Frames(64 * 3);
  EXPECT_EQ(server_->Count(), 1u);
  EXPECT_TRUE(heard_.empty());
}

TEST_F(LoginTest, AReplyPastTheBoundIsAFailureNotAMemoryProblem) {
  Start([](int n) {
    return n == 0 ? AccountServer::Reply{200, std::string(SdkManager::kMaxReplyBytes + 1, ' ') + "{}"}
                  : AccountServer::Reply{200, kReply};
  });
  Login();
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, std::vector<std::string>{kReply});
  EXPECT_TRUE(fixture_->LogSink().Contains("getError:Response body over the limit"));
}

}  // namespace
}  // namespace shell
