#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Records every event; an action may run on a given event.
class Recorder : public Component, public AnimationEventReceiver {
 public:
  void OnAnimationEvent(const AnimationEvent& event) override {
    seen.push_back(event.function);
    if (action && event.function == trigger) action(*this);
  }
  std::vector<std::string> seen;
  std::string trigger;
  std::function<void(Recorder&)> action;
};

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    animator_->AddState(0, {"Idle", 1, true, 1, {}});
    animator_->AddState(0, {"Attack01", 0.5f, false, 1, {{0, "Begin"}, {0.25f, "Hit"}, {0.5f, "End"}}});
    animator_->AddState(0, {"Run", 2, true, 1, {{1, "Step"}}});
  }
  void Step(double seconds) {
    clock_->Advance(seconds);
    world_.Tick();
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
  Node* node_ = Node::Create(world_, "hero");
  Animator* animator_ = node_->AddComponent<Animator>();
  Recorder* recorder_ = node_->AddComponent<Recorder>();
};

TEST_F(AnimatorTest, PlayGoesOnOrRestartsByNormalizedTime) {
  EXPECT_EQ(animator_->CurrentStateName(0), "Idle");  // the first state is the default
  animator_->Play("Run");
  animator_->Update(0.5f);
  animator_->Play("Run");  // already playing: goes on
  EXPECT_FLOAT_EQ(animator_->GetCurrentAnimatorStateInfo(0).normalized_time, 0.25f);
  animator_->Play("Run", 0, 0);  // from the start
  EXPECT_FLOAT_EQ(animator_->GetCurrentAnimatorStateInfo(0).normalized_time, 0);
  animator_->Play(Animator::StringToHash("Idle"), 0, 0.5f);
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_FLOAT_EQ(animator_->GetCurrentAnimatorStateInfo(0).normalized_time, 0.5f);

  ScopedLogCapture log;
  animator_->Play("Nope");
  EXPECT_EQ(log.Sink().Count("'Nope' could not be found"), 1u);
  EXPECT_EQ(animator_->CurrentStateName(0), "Idle");
}

TEST_F(AnimatorTest, LayerMinusOneFindsTheLayerThatHasTheState) {
  int upper = animator_->AddLayer();
  animator_->AddState(upper, {"Wave", 1, true, 1, {}});
  animator_->Play("Wave");
  EXPECT_EQ(animator_->CurrentStateName(upper), "Wave");
  EXPECT_EQ(animator_->CurrentStateName(0), "Idle");
}

TEST_F(AnimatorTest, ClipEventsFireOnceAsThePlayHeadPasses) {
  animator_->Play("Attack01", 0, 0);
  struct Point {
    double seconds;
    std::vector<std::string> seen;  // cumulative
  } steps[] = {
      {0.1, {"Begin"}},
      {0.1, {"Begin"}},
      {0.1, {"Begin", "Hit"}},
      {0.3, {"Begin", "Hit", "End"}},
      {1.0, {"Begin", "Hit", "End"}},  // a clip that does not loop holds its end
  };
  for (const auto& s : steps) {
    Step(s.seconds);
    EXPECT_EQ(recorder_->seen, s.seen) << "at game time " << world_.Time().time;
  }
  // Looping: one event per pass, and a step over whole loops raises it once.
  recorder_->seen.clear();
  animator_->Play("Run", 0, 0);
  animator_->Update(1.0f);
  animator_->Update(2.0f);
  animator_->Update(10.0f);
  EXPECT_EQ(recorder_->seen, (std::vector<std::string>{"Step", "Step", "Step"}));
}

TEST_F(AnimatorTest, ReceiversMayPlayUpdateOrDestroyThemselvesDuringAnEvent) {
  auto* second = node_->AddComponent<Recorder>();
  recorder_->trigger = "Begin";
  recorder_->action = [&](Recorder& self) {
    animator_->Play("Idle", 0, 0);
    animator_->Update(0);  // a nested evaluation, as a dead pose needs
    Object::Destroy(&self);
  };
  animator_->Play("Attack01", 0, 0);
  animator_->Update(0.3f);
  // Both saw the whole snapshot of this update (the second after the first's nested update).
  EXPECT_EQ(recorder_->seen, (std::vector<std::string>{"Begin"}));
  EXPECT_EQ(second->seen, (std::vector<std::string>{"Begin", "Hit"}));
  EXPECT_EQ(animator_->CurrentStateName(0), "Idle");
  world_.Tick();
  EXPECT_EQ(node_->GetComponents<Recorder>().size(), 1u);
}

}  // namespace
}  // namespace engine
