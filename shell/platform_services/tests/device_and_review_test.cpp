// Device queries through the Java layer and the in-app review flow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conch/settings.h"
#include "engine/platform/java_bridge.h"
#include "platform_test_support.h"
#include "services/local_java_backend.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {
namespace {

// Replaces the world's Java backend with a local one that has the given packages and version. The
// reference is taken before ownership moves to the bridge, so use it only until the next call
// installs another backend.
services::LocalJavaBackend& InstallJavaLayer(engine::World& world, std::vector<std::string> packages, int version) {
  auto backend = std::make_unique<services::LocalJavaBackend>(
      services::LocalJavaLayer{SdkUtil::kPlayerActivityClass, std::string(conch::settings::java_util_class),
                               std::move(packages), version});
  auto& ref = *backend;
  world.Service<engine::JavaBridge>().SetBackend(std::move(backend));
  return ref;
}

TEST(DeviceTest, PackageCheckAndOsVersionThroughTheJavaLayer) {
  testing_support::WorldFixture world;
  EXPECT_FALSE(SdkUtil::isHaveGooglePlay()) << "a desktop has no Java bridge";
  // The failure must be logged once: the search stops at its first Java step instead of failing
  // again at each later one.
  EXPECT_EQ(world.LogSink().Count("getApkInfo: " + std::string(engine::DesktopJavaBackend::kUnavailable)), 1u);

  InstallJavaLayer(world.World(), {"com.a", "com.b"}, 31);
  EXPECT_FALSE(SdkUtil::isHaveGooglePlay());
  // The wanted package sits between two others, so a search that looked only at the first or last
  // entry would fail here.
  InstallJavaLayer(world.World(), {"com.a", SdkUtil::GooglePlayName, "com.b"}, 31);
  EXPECT_TRUE(SdkUtil::isHaveGooglePlay());
  EXPECT_EQ(SdkUtil::GooglePlayName, std::string(conch::settings::app_package_id));

  auto& layer = InstallJavaLayer(world.World(), {}, 34);
  SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
  EXPECT_EQ(sdk->getSystemVersion(), 34);
  EXPECT_EQ(sdk->getSystemVersion(), 34);
  // Two version queries make two Java calls, which shows that the result is not cached, unlike the
  // device id.
  EXPECT_EQ(layer.VersionCalls(), 2) << "asked every time";
  EXPECT_EQ(sdk->getAppId(), std::string(conch::settings::apple_app_id));
  const std::string id = sdk->getDeviceid();
  EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(sdk->getDeviceid(), id);
  // A fresh object with an empty cache returns the same id, so the id is stable in the world and
  // not made up per object.
  EXPECT_EQ(SdkAndroidUtils(world.World()).getDeviceid(), id);
  EXPECT_EQ(SdkEditorUtils(world.World()).getSystemVersion(), -1);
}

TEST(DeviceTest, AFailedVersionCallIsLoggedAndReadsMinusOne) {
  testing_support::WorldFixture world;
  SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
  // No Java layer is installed in this test, so the call itself fails and -1 stands for "unknown".
  EXPECT_EQ(sdk->getSystemVersion(), -1);
  EXPECT_TRUE(world.LogSink().Contains("GetAndroidVersion: " + std::string(engine::DesktopJavaBackend::kUnavailable)));
}

TEST(ReviewTest, TheFlowLogsEachStepAndStopsAtTheFirstError) {
  struct Case {
    const char* request;
    const char* launch;
    std::vector<std::string> lines;  // after "OpenEvaluation"
    std::vector<std::string> sent;
  };
  // Each row gives the scripted answers to the two steps, then the expected log lines and service
  // calls. With request "3" the flow ends after requestReviewFlow and nothing is launched; with
  // launch "2" both calls go out, but the closing lines are missing.
  const Case cases[] = {
      {"0", "0", {"open review over !", "True", "True", "######"}, {"requestReviewFlow", "launchReviewFlow:review-1"}},
      {"3", "0", {"requestFlowOperation:3"}, {"requestReviewFlow"}},
      {"0", "2", {"launchFlowOperation:2"}, {"requestReviewFlow", "launchReviewFlow:review-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request) + "/" + c.launch);
    testing_support::WorldFixture world;
    SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
    // Lets the component's start-up pass first, so that its log lines are gone with the Clear
    // below and the exact comparison sees only the review flow.
    world.Frames(2);
    ASSERT_TRUE(world.Local().SetNext("review.request", c.request));
    ASSERT_TRUE(world.Local().SetNext("review.launch", c.launch));
    world.LogSink().Clear();
    sdk->openEvaluation();
    // More frames than the flow needs, so a step that wrongly followed an error would have time to
    // show up.
    world.Frames(6);
    std::vector<std::string> expected{"OpenEvaluation"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(world.LogSink().Messages(), expected);
    EXPECT_EQ(world.Local().Sent("review"), c.sent);
  }
}

TEST(PopupTest, TextsAreRelayedUnchangedAndMissingCallbacksSkipped) {
  testing_support::WorldFixture world;
  SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
  // No callback is registered yet: the call must not crash, and it is still logged, which is why
  // two popupWindow lines are expected below but only one popup text is heard.
  sdk->popupWindow("no one listens");
  std::vector<std::string> heard;
  sdk->setNetworkDisconnectCallback([&](std::string s) { heard.push_back("net:" + s); });
  sdk->setPopupWindowCallback([&](std::string s) { heard.push_back("popup:" + s); });
  sdk->popupNetworkDisconnect("2");
  // The quotes and braces check that the text reaches the callback without being escaped or
  // parsed.
  sdk->popupWindow("{\"a\":1}");
  EXPECT_EQ(heard, (std::vector<std::string>{"net:2", "popup:{\"a\":1}"}));
  EXPECT_EQ(world.LogSink().Count("popupWindow"), 2u);
  EXPECT_EQ(world.LogSink().Count("popupNetworkDisconnect"), 1u);
}

}  // namespace
}  // namespace shell
