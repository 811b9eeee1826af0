#include <gtest/gtest.h>

#include <vector>

#include "engine/core/component.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"

namespace engine {
namespace {

class TweenTest : public ::testing::Test {
 protected:
  void Step(double seconds) {
    clock_->Advance(seconds);
    world_.Tick();
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
  Tweens& tweens_ = world_.Service<Tweens>();
};

TEST(EaseTest, CurvesHitTheirKnownPoints) {
  struct Case {
    Ease ease;
    float t;
    float expected;
  };
  const Case cases[] = {
      {Ease::Linear, 0.25f, 0.25f}, {Ease::OutQuad, 0.5f, 0.75f},     {Ease::OutQuad, 0.1f, 0.19f},
      {Ease::InQuad, 0.5f, 0.25f},  {Ease::InOutQuad, 0.25f, 0.125f}, {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::OutQuad, -1.0f, 0.0f}, {Ease::OutQuad, 2.0f, 1.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-6f) << int(c.ease) << " at " << c.t;
}

TEST_F(TweenTest, FloatFollowsOutQuadOnGameTimeAndCompletesOnce) {
  float value = -1;
  int completions = 0;
  Tween t = tweens_.To(0, 1, 10, [&](float v) { value = v; }).OnComplete([&] { ++completions; });
  EXPECT_TRUE(t.IsActive());

  struct Point {
    double advance;
    float expected;
  };
  // Game time after each step: 1, 5, 9, 10.5.
  const Point steps[] = {{1, 0.19f}, {4, 0.75f}, {4, 0.99f}, {1.5, 1.0f}};
  for (const auto& s : steps) {
    Step(s.advance);
    EXPECT_NEAR(value, s.expected, 1e-5f) << "at game time " << world_.Time().time;
  }
  EXPECT_EQ(value, 1.0f);  // the end value exactly
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(t.IsActive());
  Step(1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(tweens_.ActiveCount(), 0u);
}

TEST_F(TweenTest, TimeScaleSlowsTweens) {
  float value = 0;
  tweens_.To(0, 10, 4, [&](float v) { value = v; }).SetEase(Ease::Linear);
  world_.SetTimeScale(0.5);
  Step(2);  // one second of game time
  EXPECT_NEAR(value, 2.5f, 1e-5f);
}

TEST_F(TweenTest, KillStopsWhereItIsAndCompleteJumpsToTheEnd) {
  float killed_value = 0, completed_value = 0;
  int killed_callbacks = 0, completed_callbacks = 0;
  Tween killed =
      tweens_.To(0, 1, 10, [&](float v) { killed_value = v; }).OnComplete([&] { ++killed_callbacks; });
  Tween completed =
      tweens_.To(5, 7, 10, [&](float v) { completed_value = v; }).OnComplete([&] { ++completed_callbacks; });
  Step(5);
  killed.Kill();
  completed.Complete();
  EXPECT_EQ(completed_value, 7.0f);
  EXPECT_EQ(completed_callbacks, 1);
  Step(10);
  EXPECT_NEAR(killed_value, 0.75f, 1e-5f);
  EXPECT_EQ(killed_callbacks, 0);
  EXPECT_EQ(completed_callbacks, 1);
  // Both are over; further calls do nothing.
  completed.Complete();
  killed.Complete();
  EXPECT_EQ(completed_callbacks, 1);
  EXPECT_EQ(killed_callbacks, 0);
  Tween().Kill();  // an empty handle is harmless
}

TEST_F(TweenTest, RestartFromTheCompletionCallbackAndZeroDuration) {
  std::vector<float> values;
  Tween current;
  int rounds = 0;
  std::function<void()> start = [&] {
    current =
        tweens_.To(0, 1, 2, [&](float v) { values.push_back(v); }).SetEase(Ease::Linear).OnComplete([&] {
          if (++rounds < 2) start();
        });
  };
  start();
  Step(1);
  Step(1);  // completes, and the callback starts the next round at game time 2
  Step(1);
  EXPECT_EQ(values, (std::vector<float>{0.5f, 1.0f, 0.5f}));

  float instant = 0;
  tweens_.To(0, 3, 0, [&](float v) { instant = v; });
  Step(0);
  EXPECT_EQ(instant, 3.0f);
}

TEST_F(TweenTest, FinishedTweensAreReusedOnlyOnceNoHandleRefersToThem) {
  // A chain of moves, each started by the last one's completion: the handle kept of a finished
  // segment stays finished and inert while later segments run in reused states.
  Node* node = Node::Create(world_, "walker");
  std::vector<Tween> kept;
  int segments = 0;
  std::function<void()> next = [&] {
    if (++segments > 4) return;
    Tween t = tweens_.LocalMove(*node, {static_cast<float>(segments * 10), 0, 0}, 1).OnComplete(next);
    if (segments == 2) kept.push_back(t);
  };
  next();
  for (int i = 0; i < 6; ++i) Step(1);
  EXPECT_EQ(segments, 5);
  EXPECT_EQ(node->GetTransform().LocalPosition(), (Vec3{40, 0, 0}));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].IsActive());
  // A new tween never shares the kept one's state: completing or killing the old handle does
  // nothing to it.
  float value = 0;
  Tween fresh = tweens_.To(0, 1, 2, [&](float v) { value = v; }).SetEase(Ease::Linear);
  EXPECT_FALSE(fresh == kept[0]);
  kept[0].Complete();
  kept[0].Kill();
  Step(1);
  EXPECT_TRUE(fresh.IsActive());
  EXPECT_FLOAT_EQ(value, 0.5f);
  EXPECT_EQ(node->GetTransform().LocalPosition(), (Vec3{40, 0, 0}));
}

TEST_F(TweenTest, LocalMoveAndADestroyedNodeStopsSilently) {
  Node* node = Node::Create(world_, "mover");
  node->GetTransform().SetLocalPosition({0, 0, 0});
  int completions = 0;
  Tween move =
      tweens_.LocalMove(*node, {10, 0, 0}, 2).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
  Step(1);
  EXPECT_EQ(node->GetTransform().LocalPosition(), (Vec3{5, 0, 0}));

  Object::Destroy(node);
  Step(1);  // the node is pending destruction in this tick, gone after it
  Step(1);
  EXPECT_FALSE(move.IsActive());
  EXPECT_EQ(completions, 0);
  move.Complete();
  EXPECT_EQ(completions, 0);

  // Value tweens linked to an object behave the same.
  Node* owner = Node::Create(world_, "owner");
  float value = 0;
  Tween linked = tweens_.To(0, 1, 10, [&](float v) { value = v; }).SetLink(owner);
  Step(5);
  float before = value;
  Object::Destroy(owner);
  Step(1);
  EXPECT_EQ(value, before);
  EXPECT_FALSE(linked.IsActive());
}

TEST_F(TweenTest, Vec3TweenAndTweenMadeDuringATickStartsThen) {
  Vec3 v;
  Step(3);  // the tween's clock starts at the game time it was made
  tweens_.To(Vec3{0, 0, 0}, Vec3{0, 4, 8}, 4, [&](Vec3 p) { v = p; }).SetEase(Ease::Linear);
  Step(1);
  EXPECT_EQ(v, (Vec3{0, 1, 2}));
}

TEST_F(TweenTest, AReplacedServiceStopsSteppingAndTheNewOneRuns) {
  float old_value = 0, new_value = 0;
  tweens_.To(0, 1, 1, [&](float v) { old_value = v; });
  Tweens& replacement = world_.SetService(std::make_unique<Tweens>(world_));
  replacement.To(0, 1, 1, [&](float v) { new_value = v; });
  Step(0.5);  // the old service's hook must not run on the freed instance
  EXPECT_EQ(old_value, 0);
  EXPECT_FLOAT_EQ(new_value, Evaluate(Ease::OutQuad, 0.5f));
}

}  // namespace
}  // namespace engine
