#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "engine/tween/tween.h"
#include "map_test_support.h"
#include "shell/map_movement/walker_segments.h"

namespace shell {
namespace {

struct TestWalker : WalkerSegments::Walker {
  std::function<void()> done;
  int ends = 0;
  void OnSegmentDone() override {
    ++ends;
    if (done) done();
  }
};

class WalkerSegmentsTest : public map_testing::MapWorld {
 protected:
  engine::Node* Node(engine::Vec3 at) {
    engine::Node* n = engine::Node::Create(world_, "n");
    n->GetTransform().SetLocalPosition(at);
    return n;
  }
  WalkerSegments& segments_ = world_.Service<WalkerSegments>();
};

TEST_F(WalkerSegmentsTest, PositionsMatchALocalMoveTweenFrameByFrame) {
  // The same move as a segment and as the engine's local-move tween, on uneven frames.
  const std::vector<double> frames = {0.016, 0.033, 0.05, 0.0001, 0.2, 0.4, 0.7, 0.1};
  for (double duration : {0.0, 0.3, 1.0}) {
    SCOPED_TRACE(duration);
    engine::Node* moved = Node({1, 2, 3});
    engine::Node* tweened = Node({1, 2, 3});
    TestWalker w;
    segments_.Start(w, *moved, {40, -7, 3}, duration);
    int tween_ends = 0;
    world_.Service<engine::Tweens>().LocalMove(*tweened, {40, -7, 3}, duration).OnComplete([&] {
      ++tween_ends;
    });
    for (double f : frames) {
      Step(f);
      EXPECT_EQ(moved->GetTransform().LocalPosition(), tweened->GetTransform().LocalPosition()) << f;
      EXPECT_EQ(w.ends, tween_ends);
      EXPECT_EQ(segments_.IsMoving(w), w.ends == 0);
    }
    segments_.Remove(w);
  }
}

TEST_F(WalkerSegmentsTest, ChainsKillsCompletesAndWalkersThatGoMidStep) {
  engine::Node* a = Node({0, 0, 0});
  engine::Node* b = Node({0, 0, 0});
  engine::Node* c = Node({0, 0, 0});
  TestWalker wa, wb, wc;
  // a's end starts its next segment (it moves from the next step on) and removes b, which sits
  // later in the list and must not be stepped or called again.
  wa.done = [&] {
    segments_.Start(wa, *a, {0, 10, 0}, 1.0);
    segments_.Remove(wb);
  };
  segments_.Start(wa, *a, {10, 0, 0}, 0.1);
  segments_.Start(wb, *b, {10, 0, 0}, 0.1);
  segments_.Start(wc, *c, {10, 0, 0}, 0.1);
  Step(0.2);
  EXPECT_EQ(a->GetTransform().LocalPosition(), (engine::Vec3{10, 0, 0}));
  EXPECT_EQ(b->GetTransform().LocalPosition(), (engine::Vec3{0, 0, 0}));
  EXPECT_EQ(wb.ends, 0);
  EXPECT_EQ(wc.ends, 1);
  EXPECT_EQ(segments_.MovingCount(), 1u);
  Step(0.5);
  float k = engine::Evaluate(engine::Ease::OutQuad, 0.5f);
  EXPECT_EQ(a->GetTransform().LocalPosition(), engine::Vec3::Lerp({10, 0, 0}, {0, 10, 0}, k));

  // Kill stops where it is, silently; Complete jumps to the end and calls back.
  wa.done = nullptr;
  segments_.Kill(wa);
  Step(0.1);
  EXPECT_EQ(a->GetTransform().LocalPosition(), engine::Vec3::Lerp({10, 0, 0}, {0, 10, 0}, k));
  segments_.Complete(wa);  // not moving: nothing
  EXPECT_EQ(wa.ends, 1);
  segments_.Start(wc, *c, {5, 5, 0}, 10);
  segments_.Complete(wc);
  EXPECT_EQ(c->GetTransform().LocalPosition(), (engine::Vec3{5, 5, 0}));
  EXPECT_EQ(wc.ends, 2);

  // A node about to be destroyed stops its segment at once, without a callback.
  segments_.Start(wc, *c, {9, 9, 0}, 1);
  engine::Object::Destroy(c);
  EXPECT_FALSE(segments_.IsMoving(wc));
  segments_.Remove(wc);
  segments_.Remove(wa);
  Step(0.1);
  EXPECT_EQ(wc.ends, 2);
  EXPECT_EQ(segments_.MovingCount(), 0u);
}

TEST_F(WalkerSegmentsTest, WalkersAreAskedToFetchTheirTurnAheadInTwoRounds) {
  // Each entry of the log: walker, then 0 or 1 for a round, 2 for the callback.
  struct LoggingWalker : WalkerSegments::Walker {
    int id = 0;
    std::vector<std::pair<int, int>>* log = nullptr;
    void OnSegmentDone() override { log->push_back({id, 2}); }
    void FetchTurnLines(int round) const override { log->push_back({id, round}); }
  };
  struct Case {
    const char* name;
    std::set<int> ending;  // the slots whose segment ends in the step
    bool all_ahead;        // every one of them is asked for both rounds before its callback
  };
  const Case cases[] = {
      {"spread, first and last slots among them", {0, 3, 20, 21, 45, 59}, true},
      {"a burst of ends beyond what is kept ahead",
       {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, int>> log;
    std::vector<LoggingWalker> walkers(60);
    for (int i = 0; i < 60; ++i) {
      walkers[static_cast<size_t>(i)].id = i;
      walkers[static_cast<size_t>(i)].log = &log;
      segments_.Start(walkers[static_cast<size_t>(i)], *Node({0, 0, 0}), {1, 1, 0},
                      c.ending.count(i) ? 0.05 : 5.0);
    }
    Step(0.1);
    std::vector<int> rounds(60, 0), calls(60, 0);
    for (auto [id, what] : log) {
      auto slot = static_cast<size_t>(id);
      ASSERT_TRUE(c.ending.count(id)) << "walker " << id << " does not turn in this step";
      if (what == 2) {
        ++calls[slot];
        if (c.all_ahead) {
          EXPECT_EQ(rounds[slot], 2) << "walker " << id << " was called back before its rounds";
        }
      } else {
        EXPECT_EQ(what, rounds[slot]) << "walker " << id << ": rounds out of order or repeated";
        ++rounds[slot];
      }
    }
    for (int id : c.ending) EXPECT_EQ(calls[static_cast<size_t>(id)], 1) << id;
    for (auto& w : walkers) segments_.Remove(w);
  }
}

}  // namespace
}  // namespace shell
