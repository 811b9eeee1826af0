// Rewarded videos through the local ad service: event order, reloads and delayed retries on game
// time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_test_support.h"
#include "shell/platform_services/mo_pub_sdk.h"

namespace shell {
namespace {

class MoPubSdkTest : public ::testing::Test {
 protected:
  // The callback and other ad state are static and shared by all tests, hence the Reset first. The
  // callback is set before the component exists, so that no early event is missed.
  MoPubSdkTest() {
    MoPubSdk::Reset();
    MoPubSdk::setMoPubCallback([this](std::string type) { words_.push_back(type); });
    sdk_ = engine::Node::Create(world_.World(), "Ads")->AddComponent<MoPubSdk>();
  }
  // Resets while words_ still exists, because the registered callback writes to it through `this`.
  ~MoPubSdkTest() override { MoPubSdk::Reset(); }
  // Picks the load requests out of everything sent to the ad service, in order.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto& line : world_.Local().Sent("ads"))
      if (line.rfind("request:", 0) == 0) out.push_back(line);
    return out;
  }
  const std::string unit_ = MoPubSdk::AdUnitId;
  testing_support::WorldFixture world_;
  MoPubSdk* sdk_ = nullptr;
  std::vector<std::string> words_;
};

TEST_F(MoPubSdkTest, InitialisationLoadsAndAShowRunsItsEventsThenReloads) {
  sdk_->requestRewardedVideo(unit_);  // before the service is up: nothing
  world_.Frames(3);                   // start, initialised, loaded
  EXPECT_TRUE(sdk_->IsSdkInit());
  EXPECT_TRUE(sdk_->IsReady());
  sdk_->ShowRewardedVideo(unit_);
  world_.Frames(3);
  // The second "Loaded" comes from the reload that "Closed" sets off, with no further call by the
  // test.
  EXPECT_EQ(words_, (std::vector<std::string>{"Loaded", "Shown", "Reward", "Closed", "Loaded"}));
  // Only one request precedes the show, so the call made before initialisation left no trace.
  EXPECT_THAT(world_.Local().Sent("ads"),
              ::testing::ElementsAre("initialize:" + unit_, "loadPlugins:" + unit_, "request:" + unit_,
                                     "show:" + unit_, "request:" + unit_));
}

TEST_F(MoPubSdkTest, AFailedLoadIsRequestedAgainAtExactlyFiveSecondsOfGameTime) {
  ASSERT_TRUE(world_.Local().SetNext("ads.load", "Failed"));
  world_.Frames(3);
  ASSERT_EQ(words_, std::vector<std::string>{"Failed"});
  ASSERT_EQ(Requests().size(), 1u);
  const double failed_at = world_.World().Time().time;  // handled in this frame's input phase
  // Frames last 1/64 s, which a double holds exactly, so 320 of them add up to 5.0 without
  // rounding and the exact comparison below can hold. The small tolerance keeps a tiny error from
  // adding one frame.
  while (world_.World().Time().time < failed_at + 5 - 1e-9) {
    EXPECT_EQ(Requests().size(), 1u) << "at " << world_.World().Time().time - failed_at;
    world_.Frame();
  }
  EXPECT_EQ(world_.World().Time().time - failed_at, 5.0);
  EXPECT_EQ(Requests().size(), 2u) << "on the frame that reaches 5 s";
}

TEST_F(MoPubSdkTest, EventsChangeStateByTheirWordAndAllReachTheScripts) {
  struct Case {
    std::vector<std::string> events;
    bool ready;
    size_t requests;  // after 6 s
  };
  const Case cases[] = {
      {{"Failed", "Failed"}, false, 2},         // two delayed requests
      {{"Loaded", "Failed"}, true, 0},          // still loaded: nothing asked
      {{"Loaded", "Closed"}, false, 1},         // at once
      {{"Expired", "Clicked"}, false, 0},       // unlisted: passed on, nothing else
      {{"Loaded", "Shown", "Reward"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.events));
    testing_support::WorldFixture world;
    std::vector<std::string> words;
    MoPubSdk::setMoPubCallback([&](std::string type) { words.push_back(type); });
    MoPubSdk* sdk = engine::Node::Create(world.World(), "Ads")->AddComponent<MoPubSdk>();
    // Initialised, and the first load (of the build's unit) failed: not ready.
    ASSERT_TRUE(world.Local().SetNext("ads.load", "Failed"));
    world.Frames(3);
    ASSERT_TRUE(sdk->IsSdkInit());
    ASSERT_FALSE(sdk->IsReady());
    words.clear();
    world.Local().ClearSent();
    // A unit name of its own keeps these requests apart from the retry of the build's unit, whose
    // first load failed above and which also falls due within the six seconds.
    for (const auto& e : c.events) sdk->rewardedVideoEvent(e, "unit-x");
    EXPECT_EQ(words, c.events);
    // Readiness is compared before more frames run, since the reload after "Closed" could make the
    // component ready again.
    EXPECT_EQ(sdk->IsReady(), c.ready);
    // 384 frames of 1/64 s make 6 s, enough to pass the five-second wait.
    world.Frames(6 * 64);
    size_t requests = 0;
    for (const auto& line : world.Local().Sent("ads")) requests += line == "request:unit-x";
    EXPECT_EQ(requests, c.requests);
  }
}

TEST_F(MoPubSdkTest, AComponentDestroyedDuringTheWaitRequestsNothing) {
  ASSERT_TRUE(world_.Local().SetNext("ads.load", "Failed"));
  world_.Frames(3);
  // Destroys the node inside the five-second wait. The count of one below is the initial request,
  // so the pending retry died with its component.
  engine::Object::Destroy(sdk_->GetNode());
  world_.Frames(6 * 64);
  EXPECT_EQ(Requests().size(), 1u);
}

}  // namespace
}  // namespace shell
