/*
 * Checks the fight helpers and the two animation event relays against a real animator and real
 * nodes. A shared fixture gives one node an animator holding the states the helpers play by name.
 * The tests then follow a call from helper to animator state, and from clip event to relay
 * callback, while the last one checks positions worked out through a rotated parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "map_test_support.h"
#include "shell/map_movement/animation_event_relays.h"
#include "shell/map_movement/fight_helpers.h"

namespace shell {
namespace {

class FightHelpersTest : public map_testing::MapWorld {
 protected:
  void SetUp() override {
    // With a length of 1, normalized time equals seconds played, which lets the tests compare
    // Time() directly with the step they took.
    for (const auto& name : AnimatorExtention::aniNames) animator_->AddState(0, {name, 1, true, 1, {}});
    for (const char* name : {"Dead01", "Dead02"}) animator_->AddState(0, {name, 1, false, 1, {}});
    animator_->AddEvent(0, "Dead", {0, "AnimationOver"});
  }
  float Time() { return animator_->GetCurrentAnimatorStateInfo(0).normalized_time; }
  // Members are initialised in the order declared, so node_ has to stay above animator_, which is
  // created on it.
  engine::Node* node_ = engine::Node::Create(world_, "hero");
  engine::Animator* animator_ = node_->AddComponent<engine::Animator>();
};

TEST_F(FightHelpersTest, FightPlayAniRestartsOnlyTheStatesThatStartOver) {
  struct Case {
    int index;
    bool restarts;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {7, true}, {8, false}, {9, true}, {11, true}};
  for (const auto& c : cases) {
    const std::string& name = AnimatorExtention::aniNames[static_cast<size_t>(c.index)];
    // Plays the state, runs it for 0.25 s, then asks for the same state again. One that starts
    // over reads 0 afterwards; one that is left running still reads 0.25.
    AnimatorExtention::FightPlayAni(*animator_, c.index, false);
    animator_->Update(0.25f);
    AnimatorExtention::FightPlayAni(*animator_, c.index, true);
    EXPECT_EQ(animator_->CurrentStateName(0), name);
    EXPECT_FLOAT_EQ(Time(), c.restarts ? 0.0f : 0.25f) << name;
  }
  engine::ScopedLogCapture log;
  AnimatorExtention::FightPlayAni(*animator_, 12, false);
  AnimatorExtention::FightPlayAni(*animator_, -1, false);
  // Both bad indices, one past the end and one below zero, log a message and play nothing, so the
  // state stays at Victory from index 11, the loop's last case.
  EXPECT_EQ(log.Sink().Count("is not 0 to 11"), 2u);
  EXPECT_EQ(animator_->CurrentStateName(0), "Victory");
}

TEST_F(FightHelpersTest, DeadPosesAtOnceAndRaisesItsClipEvent) {
  auto* relay = node_->AddComponent<HeroAnimtionEvent>();
  int over = 0;
  relay->EffectStart();  // before SetAnimCallback: nothing
  relay->SetAnimCallback(nullptr, nullptr, [&] { ++over; });
  // The number picks the death pose: 0 shows Dead and 2 shows Dead02, while 3 is expected to leave
  // the animator on Idle.
  AnimatorExtention::FightSoldierPlayDead(*animator_, 3);
  EXPECT_EQ(animator_->CurrentStateName(0), "Idle");
  AnimatorExtention::FightSoldierPlayDead(*animator_, 0);
  EXPECT_EQ(animator_->CurrentStateName(0), "Dead");
  EXPECT_EQ(over, 1);  // the zero-time update raised the event at 0 in the same call
  AnimatorExtention::FightSoldierPlayDead(*animator_, 2);
  EXPECT_EQ(animator_->CurrentStateName(0), "Dead02");
  EXPECT_FALSE(AnimatorExtention::bDoFirstSkill(*animator_));
  AnimatorExtention::FightPlayAni(*animator_, 4, false);
  EXPECT_TRUE(AnimatorExtention::bDoFirstSkill(*animator_));
}

TEST_F(FightHelpersTest, RelaysCallTheirCallbacksByEventName) {
  // The events are spread over both relays on the same node, so the test shows that each name
  // reaches just the relay that has a method for it.
  animator_->AddEvent(0, "Attack01", {0.1f, "EffectStart"});
  animator_->AddEvent(0, "Attack01", {0.2f, "EffectEnd"});
  animator_->AddEvent(0, "Attack01", {0.3f, "openIcon"});
  animator_->AddEvent(0, "Attack01", {0.4f, "animationFinish"});
  animator_->AddEvent(0, "Attack01", {0.5f, "closeIcon"});
  auto* hero = node_->AddComponent<HeroAnimtionEvent>();
  auto* rogue = node_->AddComponent<RouglikeAnimtionEvent>();
  std::vector<std::string> calls;
  hero->SetAnimCallback([&] { calls.push_back("hero1"); }, [&] { calls.push_back("hero2"); }, nullptr);
  rogue->SetAnimCallback([&] { calls.push_back("rogue1"); }, [&] { calls.push_back("rogue2"); },
                         [&] { calls.push_back("rogue3"); });
  AnimatorExtention::FightPlayAni(*animator_, 2, false);
  // Passes the last event at 0.5 but stops short of the 1 s loop point, where the early events
  // could fire again.
  Step(0.6);
  // openIcon comes before animationFinish in the clip, hence rogue2 before rogue1.
  EXPECT_EQ(calls, (std::vector<std::string>{"hero1", "hero2", "rogue2", "rogue1", "rogue3"}));
}

TEST_F(FightHelpersTest, TransformHelpersMoveInWorldAndLocalSpace) {
  engine::Node* parent = engine::Node::Create(world_, "parent");
  parent->GetTransform().SetLocalPosition({100, 0, 0});
  parent->GetTransform().SetLocalEulerAngles({0, 0, 90});  // parent x points along world y
  engine::Node* node = engine::Node::Create(world_, "child", parent);
  // Two local steps give (2, 0, 0). The parent's quarter turn makes that (0, 2, 0), and its offset
  // of 100 brings the world position to (100, 2, 0).
  TransformExtention::AddLocalPositionOffest(*node, 1, 0, 0);
  TransformExtention::AddLocalPositionOffest(*node, 1, 0, 0);
  EXPECT_EQ(node->GetTransform().LocalPosition(), (engine::Vec3{2, 0, 0}));
  auto [x, y, z] = TransformExtention::getPosition(*node);
  EXPECT_NEAR(x, 100, 1e-4);
  EXPECT_NEAR(y, 2, 1e-4);
  EXPECT_NEAR(z, 0, 1e-4);
  TransformExtention::setPosition(*node, 5, 6, 7);
  // Adding in world space gives (6, 7, 8). Added along the turned parent's axes, x would have come
  // out as 4.
  TransformExtention::AddPosition(*node, 1, 1, 1);
  std::vector<float> p = TransformExtention::getPositionArray(*node);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 6, 1e-4);
  EXPECT_NEAR(p[1], 7, 1e-4);
  EXPECT_NEAR(p[2], 8, 1e-4);
  RectTransformExtention::setPosition(*node, 0, 0, 0);
  RectTransformExtention::AddLocalPositionOffest(*node, 0, 0, 3);
  EXPECT_NEAR(node->GetTransform().LocalPosition().z, 3, 1e-4);
  TransformExtention::setLocalPosition(*parent, 0, 0, 0);
  TransformExtention::LookAtPoint(*parent, 0, 0, 10);
  engine::Vec3 f = parent->GetTransform().Forward();
  EXPECT_NEAR(f.z, 1, 1e-4);
}

}  // namespace
}  // namespace shell
