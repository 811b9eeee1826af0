#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/random.h"
#include "map_test_support.h"
#include "shell/map_movement/base_animator.h"

namespace shell::Scripts::Sprite2dAnimator {
namespace {

using map_testing::MakeAnimation;
using map_testing::SpriteName;

class SpriteAnimatorTest : public map_testing::MapWorld {
 protected:
  SpriteAnimator* Make(std::vector<AnimationPtr> list, const std::string& start = "A", bool play = true) {
    auto* a = node_->AddComponent<SpriteAnimator>();
    a->initialize(std::move(list), start, play);
    return a;
  }
  std::string Shown(SpriteAnimator* a) { return SpriteName(a->spriteRenderer()->GetSprite()); }
  engine::Node* node_ = engine::Node::Create(world_, "unit");
  std::vector<std::string> log_;
  void Record(const EventPtr& e, const std::string& what) {
    e->AddListener([this, what](BaseAnimator*) { log_.push_back(what); });
  }
};

TEST_F(SpriteAnimatorTest, TicksNeedStrictlyMoreThanOneTickOfTime) {
  struct Case {
    const char* name;
    std::vector<double> steps;
    std::vector<int> frames;  // frame shown after each step
  } cases[] = {
      // Durations 1, 2, 1 at 10 ticks per second, in 0.06 s frames: a tick every second frame.
      {"durations 1,2,1", {0.06, 0.06, 0.06, 0.06, 0.06, 0.06, 0.06, 0.06, 0.06, 0.06}, {0, 1, 1, 1, 1, 2, 2, 0, 0, 1}},
      // Two 0.05 s steps sum to exactly 0.1 in 32 bits: no tick yet.
      {"exact tie", {0.05, 0.05, 0.05}, {0, 0, 1}},
      {"one long frame drops the rest", {0.35, 0.01, 0.11}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Object::Destroy(node_);
    world_.Tick();
    node_ = engine::Node::Create(world_, "unit");
    auto* a = Make({MakeAnimation("A", {1, 2, 1})});
    ASSERT_EQ(Shown(a), "A#0");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      Step(c.steps[i]);
      EXPECT_EQ(a->frameIndex(), c.frames[i]) << "after step " << i + 1;
      EXPECT_EQ(Shown(a), "A#" + std::to_string(c.frames[i])) << "after step " << i + 1;
    }
  }
}

TEST_F(SpriteAnimatorTest, PlaySameNameKeepsGoingOtherNameRestartsAndRaisesOnPlay) {
  auto* a = Make({MakeAnimation("A", {1, 1, 1}), MakeAnimation("B", {1, 1})});
  Record(a->onPlay, "play");
  Step(0.11);
  ASSERT_EQ(a->frameIndex(), 1);
  a->play("A", false, false);
  EXPECT_EQ(a->frameIndex(), 1);
  EXPECT_TRUE(log_.empty());
  a->play("B", false, false);
  EXPECT_EQ(a->frameIndex(), 0);
  EXPECT_EQ(Shown(a), "B#0");
  EXPECT_EQ(log_, (std::vector<std::string>{"play"}));
  a->play("Missing", false, false);  // leaves no current animation
  EXPECT_EQ(a->currentAnimation(), nullptr);
  Step(0.11);
  EXPECT_EQ(Shown(a), "B#0");
}

// Raising an event that had no listeners is skipped from then on, until listeners or the event change.
TEST_F(SpriteAnimatorTest, EventsRaisedWithoutListenersReachListenersAddedLater) {
  auto* a = Make({MakeAnimation("A", {1, 1}), MakeAnimation("B", {1, 1})});
  a->play("B", false, false);  // onPlay and nobody listens
  Record(a->onPlay, "play");
  a->play("A", false, false);
  EXPECT_EQ(log_, (std::vector<std::string>{"play"}));
  auto replaced = std::make_shared<SpriteAnimatorEvent>();  // as a script may put in its place
  a->onPlay = replaced;
  a->play("B", false, false);  // the new one has no listeners either
  Record(replaced, "replaced");
  a->play("A", false, false);
  EXPECT_EQ(log_, (std::vector<std::string>{"play", "replaced"}));
}

// stopAndPlay leaves out switching the animator off and on when no listener can see it; with
// listeners, or without, it ends as stop() then play() does, and they see what they saw then.
TEST_F(SpriteAnimatorTest, StopAndPlayEndsAsStopThenPlay) {
  struct Case {
    const char* name;
    bool stop_listener, play_listener, disable_renderer;
  } cases[] = {
      {"nobody listens", false, false, false},
      {"nobody listens, renderer off on finish", false, false, true},
      {"onStop listened to", true, false, false},
      {"onPlay listened to", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SpriteAnimator*> pair;
    std::vector<std::string> seen[2];
    for (int k = 0; k < 2; ++k) {
      auto* a = engine::Node::Create(world_, "unit")->AddComponent<SpriteAnimator>();
      a->DisableRendererOnFinish(c.disable_renderer);
      a->initialize({MakeAnimation("A", {1, 1, 1}), MakeAnimation("B", {2, 1})}, "A", true);
      auto note = [a, log = &seen[k]](const char* what) {
        return [a, log, what](BaseAnimator*) {
          log->push_back(std::string(what) + (a->Enabled() ? " on" : " off") +
                         (a->spriteRenderer()->Enabled() ? ", shown" : ", hidden"));
        };
      };
      if (c.stop_listener) a->onStop->AddListener(note("stop"));
      if (c.play_listener) a->onPlay->AddListener(note("play"));
      pair.push_back(a);
    }
    Step(0.11);
    pair[0]->stop();
    pair[0]->play("B", false, false);
    pair[1]->stopAndPlay("B", false, false);
    EXPECT_EQ(seen[0], seen[1]);
    for (int frame = 0; frame < 5; ++frame) {
      for (SpriteAnimator* a : pair) {
        EXPECT_TRUE(a->Enabled());
        EXPECT_TRUE(a->spriteRenderer()->Enabled());
      }
      EXPECT_EQ(pair[0]->frameIndex(), pair[1]->frameIndex()) << "frame " << frame;
      EXPECT_EQ(Shown(pair[0]), Shown(pair[1])) << "frame " << frame;
      EXPECT_EQ(pair[0]->animationTimer(), pair[1]->animationTimer()) << "frame " << frame;
      Step(0.06);
    }
    EXPECT_EQ(Shown(pair[1]), "B#1");
    for (SpriteAnimator* a : pair) engine::Object::Destroy(a->GetNode());
  }
}

// A renderer holds what it shows: changing the animation's frames neither frees the frame shown
// nor changes it until the next tick, which shows the frame there then.
TEST_F(SpriteAnimatorTest, FramesReplacedInTheAnimationWhileShown) {
  auto animation = MakeAnimation("A", {1, 1, 1});
  auto* a = Make({animation});
  Step(0.11);
  ASSERT_EQ(Shown(a), "A#1");
  std::weak_ptr<const engine::SpriteFrame> old = animation->frames[1];
  animation->frames[1] = std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{"new#1"});
  animation->frames[2] = std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{"new#2"});
  EXPECT_EQ(Shown(a), "A#1");
  EXPECT_FALSE(old.expired());
  Step(0.11);
  EXPECT_EQ(Shown(a), "new#2");
  EXPECT_TRUE(old.expired()) << "no longer shown by anyone";
  Step(0.11);
  Step(0.11);
  EXPECT_EQ(Shown(a), "new#1");
  animation->frames.clear();  // an index past the end shows nothing, as before
  Step(0.11);
  EXPECT_EQ(Shown(a), "(none)");
}

// Frame events are found by the animation's name: renamed, an animation raises those of its new
// name, also when it was shown under the old one before (its events kept by the animator).
TEST_F(SpriteAnimatorTest, ARenamedAnimationRaisesTheEventsOfItsNewName) {
  auto x = MakeAnimation("A", {1, 1}), y = MakeAnimation("B", {1, 1});
  auto* a = Make({x, y});
  Record(a->addCustomEvent("A", 1), "A#1");
  Record(a->addCustomEvent("B", 1), "B#1");
  Step(0.11);
  a->play("B", false, false);  // the events found for x are kept aside
  Step(0.11);
  y->setAnimationName("C");
  x->setAnimationName("B");
  a->play("B", false, false);  // x, under its new name
  Step(0.11);
  x->setAnimationName("A");  // while it plays
  Step(0.11);
  Step(0.11);
  EXPECT_EQ(log_, (std::vector<std::string>{"A#1", "B#1", "B#1", "A#1"}));
}

TEST_F(SpriteAnimatorTest, BackwardsOneShotEndsAfterFrameZeroThenFinishAndStop) {
  auto* a = Make({MakeAnimation("A", {1, 1, 1})}, "A", false);
  Record(a->onFinish, "finish");
  Record(a->onStop, "stop");
  a->play("A", true, true);
  EXPECT_EQ(Shown(a), "A#2");
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    Step(0.11);
    seen.push_back(a->frameIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, -1, -1}));
  EXPECT_EQ(log_, (std::vector<std::string>{"finish", "stop"}));
  EXPECT_FALSE(a->Enabled());
  EXPECT_FALSE(a->bPlaying());
}

TEST_F(SpriteAnimatorTest, LoopDelayWaitsOnGameTime) {
  auto* a = Make({MakeAnimation("A", {1, 1})}, "A", false);
  a->setDelayBetweenLoops(1);
  a->play("A", false, false);
  Step(0.11);  // frame 1
  Step(0.11);  // the end: the 1 s wait counts from this frame's time on
  EXPECT_TRUE(a->waitingLoop());
  EXPECT_EQ(Shown(a), "A#1");
  Step(0.5);
  EXPECT_EQ(Shown(a), "A#1");
  Step(0.38);  // 0.99 s waited
  EXPECT_TRUE(a->waitingLoop());
  Step(0.02);
  EXPECT_FALSE(a->waitingLoop());
  EXPECT_EQ(Shown(a), "A#0");
}

TEST_F(SpriteAnimatorTest, CustomEventsByIndexAndByName) {
  auto* a = Make({MakeAnimation("A", {1, 1, 1}), MakeAnimation("B", {1, 1})});
  EXPECT_EQ(a->getCustomEvent(2), nullptr);  // none added yet
  EventPtr at2 = a->addCustomEvent(2);
  ASSERT_NE(at2, nullptr);
  EXPECT_EQ(a->addCustomEvent("A", 2), at2);
  EXPECT_EQ(a->getCustomEvent("A", 2), at2);
  EXPECT_EQ(a->addCustomEventAtEnd("A"), at2);
  EXPECT_EQ(a->addCustomEvent("A", 3), nullptr);  // frame count
  EXPECT_EQ(a->addCustomEvent("A", -1), nullptr);
  EXPECT_EQ(a->addCustomEvent("C", 0), nullptr);
  EXPECT_NE(a->addCustomEvent("B", 1), nullptr);
  EXPECT_EQ(a->getCustomEventAtEnd("B"), a->getCustomEvent("B", 1));
  int raised = 0;
  at2->AddListener([&](BaseAnimator* who) {
    EXPECT_EQ(who, a);
    EXPECT_EQ(a->frameIndex(), 2);
    ++raised;
  });
  int raised_at0 = 0;
  a->addCustomEvent(0)->AddListener([&](BaseAnimator*) { ++raised_at0; });
  for (int i = 0; i < 6; ++i) Step(0.11);  // frames 1 2 0 1 2 0
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(raised_at0, 2);  // each new run's frame 0 (the first run's was shown by play)
}

TEST_F(SpriteAnimatorTest, ListenersMayStopPlayOrRemoveThemselves) {
  auto* a = Make({MakeAnimation("A", {1, 1, 1}), MakeAnimation("B", {1, 1})});
  EventPtr at1 = a->addCustomEvent(1);
  int32_t self_removing = 0;
  self_removing = at1->AddListener([&](BaseAnimator*) {
    log_.push_back("remove self");
    at1->RemoveListener(self_removing);
    at1->AddListener([&](BaseAnimator*) { log_.push_back("added later"); });
  });
  at1->AddListener([&](BaseAnimator* who) {
    log_.push_back("stop");
    who->stop();
  });
  at1->AddListener([&](BaseAnimator* who) {
    log_.push_back("play B");
    who->play("B", false, false);
  });
  Step(0.11);
  EXPECT_EQ(log_, (std::vector<std::string>{"remove self", "stop", "play B"}));
  EXPECT_EQ(Shown(a), "B#0");
  EXPECT_TRUE(a->Enabled());
  a->play("A", false, false);
  log_.clear();
  Step(0.11);
  EXPECT_EQ(log_, (std::vector<std::string>{"stop", "play B", "added later"}));
  EXPECT_EQ(at1->ListenerCount(), 3);
}

TEST_F(SpriteAnimatorTest, RandomStartFrameOncePerStop) {
  auto& random = world_.Service<engine::Random>();
  std::set<int> starts;
  auto* a = Make({MakeAnimation("A", {1, 1, 1, 1, 1})}, "A", false);
  a->StartAtRandomFrame(true);
  for (uint32_t seed = 0; seed < 40; ++seed) {
    random.Seed(seed);
    a->play("A", false, false);
    EXPECT_GE(a->frameIndex(), 0);
    EXPECT_LE(a->frameIndex(), 3);
    starts.insert(a->frameIndex());
    a->restart();
    a->play("A", false, false);  // already playing: no new draw
    EXPECT_EQ(a->frameIndex(), 0);
    a->stop();
  }
  EXPECT_GT(starts.size(), 1u);
  // One or two frames: the range below the last index is empty and gives 0.
  auto* b = Make({MakeAnimation("A", {1, 1})}, "A", false);
  b->StartAtRandomFrame(true);
  b->play("A", false, false);
  EXPECT_EQ(b->frameIndex(), 0);
}

TEST_F(SpriteAnimatorTest, EmptyListAndBadDataStayQuiet) {
  auto* a = Make({}, "A");
  EXPECT_FALSE(a->Enabled());
  a->play(false, false);
  a->playRandom(false, false);
  EXPECT_EQ(a->addCustomEvent(0), nullptr);
  EXPECT_EQ(a->getCustomEvent(0), nullptr);
  EXPECT_FALSE(a->bPlaying());
  a->resume();  // nothing current: stays off
  EXPECT_FALSE(a->Enabled());

  // Durations missing for the last frames count one tick each.
  auto short_durations = MakeAnimation("S", {2});
  short_durations->frames.push_back(std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{"S#1"}));
  auto* s = Make({short_durations}, "S");
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    Step(0.11);
    seen.push_back(s->frameIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(SpriteAnimatorTest, ResumeSwitchesTheComponentOn) {
  auto* a = Make({MakeAnimation("A", {1, 1, 1})});
  a->stop();
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 0);
  a->resume();
  EXPECT_TRUE(a->Enabled());
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 1);
}

}  // namespace
}  // namespace shell::Scripts::Sprite2dAnimator

namespace shell::Scripts::Sprite2dAnimator {
namespace {

using map_testing::MakeAnimation;

class AnimatorClockTest : public map_testing::MapWorld {
 protected:
  SpriteAnimator* Make(const std::string& name) {
    auto* a = engine::Node::Create(world_, name)->AddComponent<SpriteAnimator>();
    a->initialize({MakeAnimation("A", {1, 1, 1, 1})}, "A", true);
    return a;
  }
};

TEST_F(AnimatorClockTest, TimerStaysWithTheAnimatorAcrossOffAndOn) {
  SpriteAnimator* a = Make("a");
  Step(0.03);
  Step(0.03);
  EXPECT_FLOAT_EQ(a->animationTimer(), 0.06f);
  a->SetEnabled(false);  // off the clock: the timer comes back to the animator
  Step(0.03);
  EXPECT_FLOAT_EQ(a->animationTimer(), 0.06f);
  a->setAnimationTimer(0.09f);
  a->SetEnabled(true);
  Step(0.03);  // 0.12 > 0.1: one tick
  EXPECT_EQ(a->frameIndex(), 1);
  EXPECT_FLOAT_EQ(a->animationTimer(), 0.0f);
  // The animation's own rate is read every frame: content may change it while it plays.
  a->currentAnimation()->setFps(100);
  Step(0.011);
  EXPECT_EQ(a->frameIndex(), 2);
  a->IgnoreTimeScale(true);
  world_.SetTimeScale(0);
  Step(0.011);  // real time still runs for it
  EXPECT_EQ(a->frameIndex(), 3);
  a->IgnoreTimeScale(false);
  Step(0.011);
  EXPECT_EQ(a->frameIndex(), 3);
}

// The clock's quick tick (an animator without frame events, or with its frame copy) goes by the
// animator's public fields and the animation's durations as they are at each tick, and gives way
// to the full tick once events are wired.
TEST_F(AnimatorClockTest, TicksGoByTheFieldsAsTheyAreNow) {
  SpriteAnimator* a = Make("a");
  auto shown = [a] { return map_testing::SpriteName(a->spriteRenderer()->GetSprite()); };
  Step(0.11);
  ASSERT_EQ(a->frameIndex(), 1);
  a->backwards = true;
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 0);
  EXPECT_EQ(shown(), "A#0");
  a->m_frameIndex = 3;
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 2);
  EXPECT_EQ(shown(), "A#2");
  a->backwards = false;
  a->currentAnimation()->framesDuration[3] = 2;
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 3);
  Step(0.11);  // frame 3 lasts two ticks
  EXPECT_EQ(a->frameIndex(), 3);
  Step(0.11);  // the end of the run: back to frame 0
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 1);
  // Its renderer goes: the next frame is shown on one the animator brings.
  engine::Object::Destroy(a->spriteRenderer());
  Step(0.05);
  Step(0.11);
  ASSERT_NE(a->GetNode()->GetComponent<engine::SpriteRenderer>(), nullptr);
  EXPECT_EQ(a->frameIndex(), 2);
  EXPECT_EQ(shown(), "A#2");
  int raised = 0;
  a->addCustomEvent(3)->AddListener([&](BaseAnimator*) { ++raised; });
  Step(0.11);
  EXPECT_EQ(a->frameIndex(), 3);
  EXPECT_EQ(shown(), "A#3");
  EXPECT_EQ(raised, 1);
}

// The end of a run in the quick tick: each field and event that makes it more than a jump back to
// the first frame is seen as it is at that tick.
TEST_F(AnimatorClockTest, TheEndOfARunGoesByTheFieldsAsTheyAreNow) {
  struct Case {
    const char* change;
    std::function<void(SpriteAnimator*, int& finished)> apply;  // at frame 1
    std::function<void(SpriteAnimator*, int finished)> check;   // after the run's end
  };
  EventPtr listened;
  Case cases[] = {
      {"nothing", [](SpriteAnimator*, int&) {},
       [](SpriteAnimator* a, int) {
         EXPECT_EQ(a->frameIndex(), 0);
         EXPECT_FLOAT_EQ(a->m_loopTimer, -0.11f);  // the wait of no time, as a tick leaves it
       }},
      {"oneShot set", [](SpriteAnimator* a, int&) { a->oneShot = true; },
       [](SpriteAnimator* a, int) { EXPECT_FALSE(a->bPlaying()); }},
      {"randomAnimation set", [](SpriteAnimator* a, int&) { a->randomAnimation = true; },
       // Playing the animation that plays already leaves the index past the end until a tick.
       [](SpriteAnimator* a, int) { EXPECT_EQ(a->frameIndex(), 4); }},
      {"onFinish listened to",
       [](SpriteAnimator* a, int& finished) {
         a->onFinish->AddListener([&finished](BaseAnimator*) { ++finished; });
       },
       [](SpriteAnimator*, int finished) { EXPECT_EQ(finished, 1); }},
      // Listened to before the tick in between, put in place after it (no wiring changes then).
      {"onFinish replaced by a listened one",
       [&listened](SpriteAnimator*, int& finished) {
         listened = std::make_shared<SpriteAnimatorEvent>();
         listened->AddListener([&finished](BaseAnimator*) { ++finished; });
       },
       [](SpriteAnimator*, int finished) { EXPECT_EQ(finished, 1); }},
      {"renderer switched off", [](SpriteAnimator* a, int&) { a->spriteRenderer()->SetEnabled(false); },
       [](SpriteAnimator* a, int) { EXPECT_TRUE(a->spriteRenderer()->Enabled()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    SpriteAnimator* a = Make(c.change);
    int finished = 0;
    for (int i = 0; i < 4; ++i) Step(0.11);  // to frame 0 again: the clock knows onFinish quiet
    Step(0.11);
    ASSERT_EQ(a->frameIndex(), 1);
    c.apply(a, finished);
    Step(0.11);  // a tick in between (after listeners were added, the full one)
    if (listened) a->onFinish = std::exchange(listened, nullptr);
    Step(0.11);
    ASSERT_EQ(a->frameIndex(), 3);
    Step(0.11);  // the end of the run
    c.check(a, finished);
    engine::Object::Destroy(a->GetNode());
  }
}

// A listener that changes the rate of another animator's animation during the pass: that one,
// later in the same pass, already goes by the new rate.
TEST_F(AnimatorClockTest, ARateChangedDuringThePassHoldsForTheRestOfIt) {
  SpriteAnimator* a = Make("a");
  Step(0.06);
  SpriteAnimator* f = Make("f");
  a->addCustomEvent(1)->AddListener([&](BaseAnimator*) { f->currentAnimation()->setFps(20); });
  Step(0.06);  // a: 0.12 > 0.1 ticks; f: 0.06, not above 0.1 but above 0.05
  ASSERT_EQ(a->frameIndex(), 1);
  EXPECT_EQ(f->frameIndex(), 1);
}

// A listener that reads another animator's timer during the pass sees it as it is before that
// animator's turn, which then adds the frame's time once.
TEST_F(AnimatorClockTest, AnimatorsLaterInThePassKeepTheirTimeUntilTheirTurn) {
  SpriteAnimator* a = Make("a");
  Step(0.03);
  SpriteAnimator* e = Make("e");
  float seen = -1;
  a->addCustomEvent(1)->AddListener([&](BaseAnimator*) { seen = e->animationTimer(); });
  Step(0.03);
  Step(0.03);
  Step(0.03);  // a: 0.12 > 0.1 ticks to frame 1; e: 0.06, then 0.09 in its turn
  ASSERT_EQ(a->frameIndex(), 1);
  EXPECT_NEAR(seen, 0.06f, 1e-6f);
  EXPECT_EQ(e->frameIndex(), 0);
  EXPECT_NEAR(e->animationTimer(), 0.09f, 1e-6f);
}

TEST_F(AnimatorClockTest, ListenersStopPlayAndDestroyOtherAnimatorsDuringThePass) {
  // a's frame 1 stops b, plays c again (leaving and joining the clock) and destroys d, all due to
  // tick in the same frame right after a: each is advanced in its turn, as it is by then.
  SpriteAnimator* a = Make("a");
  SpriteAnimator* b = Make("b");
  SpriteAnimator* c = Make("c");
  SpriteAnimator* d = Make("d");
  SpriteAnimator* e = Make("e");
  a->addCustomEvent(1)->AddListener([&](BaseAnimator*) {
    b->stop();
    c->stop();
    c->play(false, false);
    engine::Object::Destroy(d->GetNode());
  });
  Step(0.06);
  Step(0.06);  // every one ticks to frame 1 here
  EXPECT_EQ(a->frameIndex(), 1);
  EXPECT_FALSE(b->bPlaying());
  EXPECT_EQ(c->frameIndex(), 0);
  EXPECT_EQ(e->frameIndex(), 1);
  for (int i = 0; i < 6; ++i) Step(0.06);
  EXPECT_EQ(b->frameIndex(), 0);  // stopped before its turn
  EXPECT_EQ(e->frameIndex(), 0);  // a tick each 0.12 s: 1 -> 2 -> 3 -> 0
  EXPECT_EQ(c->frameIndex(), 3);  // restarted with its timer at 0: 0 -> 1 -> 2 -> 3
}

}  // namespace
}  // namespace shell::Scripts::Sprite2dAnimator
