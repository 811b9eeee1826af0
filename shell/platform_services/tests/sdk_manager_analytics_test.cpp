// Analytics, attribution and push: Firebase readiness and the push token handed from worker
// threads to the frame loop, AppsFlyer started by accepted logins, conversion data delivery.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conch/settings.h"
#include "engine/platform/java_bridge.h"
#include "platform_test_support.h"
#include "services/local_java_backend.h"
#include "shell/platform_services/apps_flyer_tracker_callbacks.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {
namespace {

using testing_support::AccountServer;

// A Java layer that lists this app, so the package check passes and Firebase may start.
void InstallJavaLayer(engine::World& world, std::vector<std::string> packages) {
  // The vector is moved into the backend, so a caller that still needs its list passes a copy, as
  // the case table below does.
  world.Service<engine::JavaBridge>().SetBackend(std::make_unique<services::LocalJavaBackend>(
      services::LocalJavaLayer{SdkUtil::kPlayerActivityClass, std::string(conch::settings::java_util_class),
                               std::move(packages), 34}));
}

// One world with one component under test. No frame runs while it is built, which leaves each test
// free to arrange outcomes before StartUp lets the component begin.
class AnalyticsTest : public ::testing::Test {
 protected:
  // The Java layer goes in before the component exists, so it is already in place on the first
  // frame, when the package check reads the list. The other package in the list shows that this
  // app need not come first.
  SdkManager* MakeSdk(bool app_listed = true) {
    if (app_listed) InstallJavaLayer(world_.World(), {"com.other.app", SdkUtil::GooglePlayName});
    node_ = engine::Node::Create(world_.World(), "Sdk");
    return node_->AddComponent<SdkManager>();
  }
  // First active, and the dependency check's worker done and handed over.
  void StartUp() {
    // The first frame starts the check on a worker thread. Joining the worker means its result is
    // already queued, so the following frames pick it up whatever the thread timing. Without the
    // join, FirebaseReady would depend on how fast the worker ran.
    world_.Frame();
    world_.Local().Firebase().JoinWorkers();
    world_.Frames(2);
  }

  testing_support::WorldFixture world_;
  engine::Node* node_ = nullptr;
};

TEST_F(AnalyticsTest, APushTokenFromAWorkerThreadIsDeliveredOnTheFrameLoop) {
  SdkManager* sdk = MakeSdk();
  StartUp();
  ASSERT_TRUE(sdk->FirebaseReady());
  EXPECT_TRUE(world_.LogSink().Contains("set token"));
  const auto loop = std::this_thread::get_id();
  std::vector<std::string> tokens;
  // The callback compares its thread with the one running the test, which is also the thread that
  // calls Frame, so a call made directly from the worker would fail here.
  sdk->initToken([&](std::string token) {
    EXPECT_EQ(std::this_thread::get_id(), loop);
    tokens.push_back(token);
  });
  EXPECT_TRUE(tokens.empty()) << "no token yet";
  world_.Local().Firebase().PushToken("push-token-secret-1");
  // With the worker finished, an empty list can only mean that the token is waiting for a frame,
  // not that it is still on its way.
  world_.Local().Firebase().JoinWorkers();
  EXPECT_TRUE(tokens.empty()) << "handed over, not called from the worker";
  world_.Frame();
  EXPECT_EQ(tokens, std::vector<std::string>{"push-token-secret-1"});

  // The first callback stays registered after its first token and hears this one too.
  world_.Local().Firebase().PushToken("push-token-secret-2");
  world_.Local().Firebase().JoinWorkers();
  world_.Frame();
  std::vector<std::string> later;
  sdk->initToken([&](std::string token) { later.push_back(token); });  // at once: the last token
  EXPECT_EQ(later, std::vector<std::string>{"push-token-secret-2"});
  // One token from each of the two pushes: the registration just above answered its own callback
  // and did not repeat the last token to the first.
  EXPECT_EQ(tokens.size(), 2u);
  world_.ExpectLogFreeOf({"push-token-secret-1", "push-token-secret-2"});
}

// A failed package check must stop everything after it: no dependency check, no token subscription
// and no token for the scripts, even when one is pushed.
TEST_F(AnalyticsTest, FirebaseStaysOffWhereThePackageCheckFails) {
  struct Case {
    const char* what;
    bool java_layer;
    std::vector<std::string> packages;
  };
  const Case cases[] = {
      {"desktop: no Java bridge", false, {}},
      {"the list lacks this app", true, {"com.other.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh world, because a Java backend or a log line left from the case before
    // would change the result.
    testing_support::WorldFixture world;
    if (c.java_layer) InstallJavaLayer(world.World(), c.packages);
    SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
    world.Frame();
    world.Local().Firebase().PushToken("t");
    world.Local().Firebase().JoinWorkers();
    world.Frames(2);
    std::vector<std::string> tokens;
    sdk->initToken([&](std::string token) { tokens.push_back(token); });
    EXPECT_FALSE(sdk->FirebaseReady());
    EXPECT_TRUE(tokens.empty());
    // Not even checkDependencies is recorded, unlike in the test below, where the check runs and
    // fails.
    EXPECT_TRUE(world.Local().Sent("firebase").empty());
    // The line is logged once when there is no bridge to ask. When a list was read and merely
    // lacks the app, it is not logged.
    EXPECT_EQ(world.LogSink().Count("getApkInfo: "), c.java_layer ? 0u : 1u);
  }
}

TEST_F(AnalyticsTest, AFailedDependencyCheckIsLoggedAndDropsEvents) {
  SdkManager* sdk = MakeSdk();
  // Set before StartUp, since the first frame already starts the check and would use up the
  // default outcome.
  ASSERT_TRUE(world_.Local().SetNext("firebase.dependencies", "UnavailableUpdateRequired"));
  StartUp();
  EXPECT_FALSE(sdk->FirebaseReady());
  EXPECT_TRUE(world_.LogSink().Contains("Could not resolve all Firebase dependencies: UnavailableUpdateRequired"));
  sdk->sendFBEvent("level_up");
  // The failed check is the only call recorded: no token subscription follows, and level_up is
  // dropped.
  EXPECT_THAT(world_.Local().Sent("firebase"), ::testing::ElementsAre("checkDependencies"));
}

TEST_F(AnalyticsTest, FacebookEventsGoToFirebaseOnlyAndErrorsAreLogged) {
  SdkManager* sdk = MakeSdk();
  sdk->sendFBEvent("too_early");  // Facebook not initialised yet: nothing
  StartUp();
  // The outcome is used up by the next logEvent, so tutorial_done fails and level_up goes through.
  // Both still appear in the list below, because a call is recorded whatever its outcome.
  ASSERT_TRUE(world_.Local().SetNext("firebase.logEvent", "error:quota"));
  sdk->sendFBEvent("tutorial_done");
  sdk->sendFBEvent("level_up");
  EXPECT_THAT(world_.Local().Sent("firebase"), ::testing::ElementsAre("checkDependencies", "subscribeToken",
                                                                     "logEvent:tutorial_done", "logEvent:level_up"));
  EXPECT_TRUE(world_.LogSink().Contains("FB strEventName tutorial_done"));
  EXPECT_TRUE(world_.LogSink().Contains("Firebase error quota"));
  EXPECT_FALSE(world_.LogSink().Contains("too_early"));
  // The search is case-sensitive, so the setup entry autoLogAppEvents:false, with its capital E,
  // does not match.
  for (const auto& line : world_.Local().Sent("facebook")) EXPECT_EQ(line.find("event"), std::string::npos);
}

// Adds a loopback account server that accepts every login with the same uid, because AppsFlyer is
// started by an accepted login and not by the component's start.
class AttributionTest : public AnalyticsTest {
 protected:
  // The server must be running and its address set before the component is made and can send a
  // login.
  void SetUp() override {
    server_ = std::make_unique<AccountServer>(world_.Clock(), world_.Dir(), false, [](int) {
      return AccountServer::Reply{200, R"({"uid":"uid-secret-5521","sid":"s"})"};
    });
    testing_support::UseAccountServer(*server_);
    sdk_ = MakeSdk();
    StartUp();
  }
  // The log is read while the world still exists. The world then goes before the server, so that
  // its web client closes its connections first; sdk_ and node_ must not be used after that.
  void TearDown() override {
    world_.ExpectLogFreeOf({"uid-secret-5521"});
    testing_support::ForgetAccountServer();
    world_.DestroyWorld();
    server_.reset();
  }
  // Waits for a reply beyond those already counted, so a second call cannot pass on the first
  // one's answer. A failed ASSERT here ends only this helper, not the test that called it.
  void LoginOnce() {
    size_t before = replies_;
    sdk_->Login([this](std::string) { ++replies_; });
    ASSERT_TRUE(world_.FramesUntil([&] { return replies_ > before; }));
  }

  std::unique_ptr<AccountServer> server_;
  SdkManager* sdk_ = nullptr;
  size_t replies_ = 0;
};

TEST_F(AttributionTest, TwoLoginsStillDeliverEachReportOnce) {
  std::vector<std::string> data;
  sdk_->putAFConversionData([&](std::string text) { data.push_back(text); });
  // Sent before AppsFlyer has started, this event is dropped, not kept: the full list of calls at
  // the end does not contain it.
  sdk_->sendEvent("before_login");
  EXPECT_TRUE(data.empty());
  LoginOnce();
  LoginOnce();
  // The second login finds the receiver that the first one added. A second receiver on the node
  // would deliver each report twice.
  EXPECT_EQ(node_->GetComponents<AppsFlyerTrackerCallbacks>().size(), 1u);
  world_.Local().AppsFlyer().PostReport(services::kConversionDataSuccess, R"({"af_status":"Organic"})");
  // A failure report does not reach the conversion callback, so the list below still holds just
  // the success text.
  world_.Local().AppsFlyer().PostReport(services::kConversionDataFail, "no data");
  world_.Frames(2);
  EXPECT_EQ(data, std::vector<std::string>{R"({"af_status":"Organic"})"});
  sdk_->sendEvent("purchase");
  // Each accepted login repeats init, user id and start in that order, with the id set before the
  // start.
  EXPECT_THAT(world_.Local().Sent("appsflyer"),
              ::testing::ElementsAre("init:" + SdkManager::APPLE_ID, "customerUserId:uid-secret-5521", "start",
                                     "init:" + SdkManager::APPLE_ID, "customerUserId:uid-secret-5521", "start",
                                     "event:purchase"));
  // Only the last two characters of the uid are logged, here 21 of uid-secret-5521, once for each
  // login.
  EXPECT_EQ(world_.LogSink().Count("AF-setCustomerUserID:***21"), 2u) << "masked";
}

TEST_F(AttributionTest, ConversionDataReachesACallbackRegisteredBeforeOrAfter) {
  LoginOnce();
  world_.Local().AppsFlyer().PostReport(services::kConversionDataSuccess, "");
  world_.Frames(2);
  std::vector<std::string> data;
  sdk_->putAFConversionData([&](std::string text) { data.push_back(text); });
  EXPECT_TRUE(data.empty()) << "an empty text is stored, not delivered";
  // The callback registered above is still waiting after the empty report and receives this one.
  world_.Local().AppsFlyer().PostReport(services::kConversionDataSuccess, R"({"af_status":"Non-organic"})");
  world_.Frames(2);
  ASSERT_EQ(data.size(), 1u);
  std::vector<std::string> late;
  // No frame runs between this call and the check, so the stored text is handed over inside the
  // call itself.
  sdk_->putAFConversionData([&](std::string text) { late.push_back(text); });
  EXPECT_EQ(late, std::vector<std::string>{R"({"af_status":"Non-organic"})"});
}

TEST_F(AttributionTest, GameCenterSuccessRepeatsTheDeviceLogin) {
  std::vector<std::string> replies;
  sdk_->Login([&](std::string text) { replies.push_back(text); });
  ASSERT_TRUE(world_.FramesUntil([&] { return replies.size() == 1; }));
  int sign_in_calls = 0;
  sdk_->thirdLogin("gamecenter", [&](std::string, std::string, std::string, std::string) { ++sign_in_calls; });
  // Game Center success sends a second device login, and its reply goes to the callback given to
  // Login earlier, taking replies from 1 to 2. The callback passed to thirdLogin is not called.
  ASSERT_TRUE(world_.FramesUntil([&] { return replies.size() == 2; }));
  EXPECT_TRUE(world_.LogSink().Contains("game center success"));
  EXPECT_EQ(server_->Count(), 2u);
  EXPECT_EQ(sign_in_calls, 0);
  EXPECT_EQ(sdk_->getAppState(), "999");
}

}  // namespace
}  // namespace shell
