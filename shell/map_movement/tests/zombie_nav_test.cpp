/*
 * Drives a walker through whole frames and checks where it stands, which animation it shows and
 * how it is layered with tiles and its follower. A typical test builds a walker with its five body
 * animations, gives it waypoints, calls show and then steps the clock. Each finished segment
 * starts the next, using the depth, tile and follower settings of the waypoint it leaves. Movement
 * runs in the world's WalkerSegments service, while a second animator copies the body's frame for
 * the follower through frame events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycaster.h"
#include "map_test_support.h"
#include "shell/map_movement/zombie_nav.h"

namespace shell {
namespace {

using map_testing::MakeAnimation;
using map_testing::SpriteName;

// Five animations serve all directions: the other side is the same animation mirrored, so no entry
// is needed for it.
const char* const kDirections[] = {"Animation_Left", "Animation_Up", "Animation_Down", "Animation_UpLeft",
                                   "Animation_DownLeft"};

class ZombieNavTest : public map_testing::MapWorld {
 protected:
  // The default name gives the walker z 7, which is why positions in the tests below end in 7. The
  // animations have three frames of one tick each, so at MakeAnimation's default 10 ticks per
  // second a step of 0.11 s moves them on by one frame.
  ZombieNav* MakeWalker(const std::string& name = "zombie_7_a") {
    engine::Node* node = engine::Node::Create(world_, name);
    auto* nav = node->AddComponent<ZombieNav>();
    for (const char* d : kDirections) nav->setSpriAnimations(MakeAnimation(d, {1, 1, 1}));
    return nav;
  }
  engine::Vec3 Pos(ZombieNav* nav) { return nav->GetNode()->GetTransform().LocalPosition(); }
  // After the animator is asked for a name it lacks there is no current animation, hence the null
  // check.
  std::string Body(ZombieNav* nav) {
    auto& a = nav->m_spriAnimator->currentAnimation();
    return a ? a->Name() : "(none)";
  }
  bool Mirrored(ZombieNav* nav) { return nav->m_spriAnimator->spriteRenderer()->FlipX(); }
  int BodyOrder(ZombieNav* nav) { return nav->m_spriAnimator->spriteRenderer()->SortingOrder(); }
  // Runs frames of `dt` until `seconds` have passed.
  void Run(double seconds, double dt = 0.1) {
    // The small margin absorbs rounding in the sum. Ten additions of 0.1 give slightly less than
    // 1, so without it Run(1) would make an eleventh frame.
    for (double t = 0; t < seconds - 1e-9; t += dt) Step(dt);
  }
};

TEST_F(ZombieNavTest, DirectionPicksAnimationAndMirroring) {
  // The angle is measured from a reference along the x axis, whose direction depends on which side
  // of x = 0 the walker stands. Moves more than 90 degrees away from it are mirrored. From (100,
  // 100) to (50, 150) the angle is 135, so UpLeft is mirrored; from (-100, 0) to (-150, -50) it is
  // -45, so DownLeft is not.
  struct Case {
    engine::Vec2 from, to;
    const char* animation;
    bool mirrored;
  } cases[] = {
      {{100, 100}, {200, 100}, "Animation_Left", false},
      {{100, 100}, {0, 100}, "Animation_Left", true},
      {{-50, 0}, {-50, -10}, "Animation_Down", false},
      {{-50, 0}, {-50, 10}, "Animation_Up", false},
      {{100, 100}, {150, 150}, "Animation_UpLeft", false},
      {{100, 100}, {50, 150}, "Animation_UpLeft", true},
      {{100, 100}, {150, 50}, "Animation_DownLeft", false},
      {{100, 100}, {40, 99}, "Animation_DownLeft", true},
      // At negative x the reference points along -x.
      {{-100, 0}, {-150, -50}, "Animation_DownLeft", false},
      {{-100, 0}, {-50, 0}, "Animation_Left", true},
      // At x = 0 it points along +x.
      {{0, 5}, {-10, 5}, "Animation_Left", true},
      {{0, 5}, {10, 5}, "Animation_Left", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.animation) + " from (" + std::to_string(c.from.x) + ", " + std::to_string(c.from.y) +
                 ") to (" + std::to_string(c.to.x) + ", " + std::to_string(c.to.y) + ")");
    ZombieNav* nav = MakeWalker();
    // A single waypoint makes show place the walker at the start point without walking on, so the
    // direction checked comes from the navPath call alone.
    nav->setWaypoints(std::vector<std::vector<double>>{{c.from.x, c.from.y, 0, 0, 0}});
    nav->show();
    nav->navPath(c.to.x, c.to.y, 0, 0);
    EXPECT_EQ(Body(nav), c.animation);
    EXPECT_EQ(Mirrored(nav), c.mirrored);
    engine::Object::Destroy(nav->GetNode());
  }
}

TEST_F(ZombieNavTest, DirectionNames) {
  // The straight names need the exact angle: 179.9 is already UpLeft. The two ends differ, as 180
  // is Left but -180 is DownLeft. NaN compares false with everything and gives an empty name. The
  // result lacks the "Animation_" prefix that the animations carry.
  struct Case {
    float angle;
    const char* name;
  } cases[] = {{0, "Left"},     {180, "Left"},       {90, "Up"},     {-90, "Down"},
               {45, "UpLeft"},  {179.9f, "UpLeft"},  {-1, "DownLeft"}, {-180, "DownLeft"},
               {std::numeric_limits<float>::quiet_NaN(), ""}};
  for (const auto& c : cases) EXPECT_EQ(ZombieNav::getAnimationNameByDirection(c.angle), c.name) << c.angle;
}

TEST_F(ZombieNavTest, MovesAtItsSpeedAlongTheLoopWithEachSegmentsStartSettings) {
  engine::Node* tile = engine::Node::Create(world_, "tile5");
  engine::Node* cover = engine::Node::Create(world_, "cover5");
  ZombieNav* nav = MakeWalker();
  EXPECT_EQ(nav->m_posZ, 7);
  nav->setSpriFollowAnimations(MakeAnimation("Animation_Left", {1, 1, 1}));
  // x, y, depth, tile, follower visibility; depth and visibility are rounded half to even.
  nav->setWaypoints(std::vector<std::vector<double>>{
      {100, 100, 0, 0, 1}, {200, 100, 12.5, 5, 0.5}, {200, 200, 0, 5, 1.5}});
  nav->setDicTransTile(std::map<int32_t, ZombieNav::TileNodes>{{5, {tile, cover}}});
  cover->SetActive(false);
  nav->show();
  EXPECT_EQ(Pos(nav), (engine::Vec3{100, 100, 7}));
  // The index names the waypoint being walked to, not the one the walker stands on.
  EXPECT_EQ(nav->m_waypointIndex, 1);
  EXPECT_EQ(BodyOrder(nav), ZombieNav::DEFAULT_MAX_DEPTH);  // tile 0
  EXPECT_TRUE(nav->m_gameObjFollow->ActiveSelf());

  Run(1.9);
  // Segments ease out, so the walker is nearly there: after 1.9 of 2 s the eased share is 1 - 0.05
  // * 0.05 = 0.9975, which puts x at about 199.75.
  EXPECT_LT(Pos(nav).x, 200);
  Run(0.2);  // 2 s at speed 50 for 100 units; the next segment starts from waypoint 1
  EXPECT_EQ(nav->m_waypointIndex, 2);
  EXPECT_EQ(nav->m_vecCurrPos, (engine::Vec2{200, 200}));
  // Waypoint 1 names tile 5 while its cover is hidden, so the tile gets a canvas of its own with
  // the waypoint's depth (12.5 rounds to 12), and body and follower drop to the minimum depth.
  auto* canvas = tile->GetComponent<engine::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->OverrideSorting());
  EXPECT_EQ(canvas->SortingOrder(), 12);
  EXPECT_NE(tile->GetComponent<engine::GraphicRaycaster>(), nullptr);
  EXPECT_EQ(BodyOrder(nav), ZombieNav::DEFAULT_MIN_DEPTH);
  EXPECT_EQ(nav->m_spriAnimatorFollow->spriteRenderer()->SortingOrder(), ZombieNav::DEFAULT_MIN_DEPTH);
  EXPECT_FALSE(nav->m_gameObjFollow->ActiveSelf());  // 0.5 rounds to 0

  cover->SetActive(true);
  Run(2.1);  // to waypoint 2; the segment back to 0 starts from waypoint 2 with its cover shown
  EXPECT_EQ(nav->m_waypointIndex, 0);
  // Waypoint 2 names tile 5 as well, but with the cover shown the body returns to the maximum
  // depth, as if no tile were given, and the tile loses the components added for it.
  EXPECT_EQ(BodyOrder(nav), ZombieNav::DEFAULT_MAX_DEPTH);
  EXPECT_FALSE(nav->m_gameObjFollow->ActiveSelf());  // 1.5 rounds to 2, which is not "visible"
  world_.Tick();
  EXPECT_EQ(tile->GetComponent<engine::Canvas>(), nullptr);
  EXPECT_EQ(tile->GetComponent<engine::GraphicRaycaster>(), nullptr);
}

TEST_F(ZombieNavTest, ATileCanvasPendingDestructionIsNotReused) {
  engine::Node* tile = engine::Node::Create(world_, "tile");
  engine::Node* cover = engine::Node::Create(world_, "cover");
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{0, 0, 0, 0, 0}});
  nav->setDicTransTile(std::map<int32_t, ZombieNav::TileNodes>{{9, {tile, cover}}});
  nav->show();
  cover->SetActive(false);
  // With the cover hidden this call adds a canvas to the tile. The calls that follow flip the
  // cover within one frame, with no tick between them.
  nav->navPath(10, 0, 4, 9);
  cover->SetActive(true);
  nav->navPath(20, 0, 4, 9);  // destroys the canvas at the end of the frame
  // A component waiting for destruction is still attached to the node, but lookups already pass
  // over it.
  EXPECT_EQ(tile->GetComponent<engine::Canvas>(), nullptr);
  cover->SetActive(false);
  nav->navPath(30, 0, 8, 9);  // in the same frame: a new canvas, not the dying one
  auto* fresh = tile->GetComponent<engine::Canvas>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->SortingOrder(), 8);
  // The old canvas goes in this tick. Had the third call reused it, the tile would now have no
  // canvas at all.
  world_.Tick();
  EXPECT_EQ(tile->GetComponents<engine::Canvas>().size(), 1u);
  EXPECT_EQ(tile->GetComponent<engine::Canvas>(), fresh);
  EXPECT_EQ(tile->GetComponents<engine::GraphicRaycaster>().size(), 1u);
}

TEST_F(ZombieNavTest, FollowerCopiesTheBodysFrameAndIsNeverMirrored) {
  ZombieNav* nav = MakeWalker();
  nav->setSpriFollowAnimations(MakeAnimation("Animation_Left", {1, 1, 1}));
  // The second call replaces the animation of the same name and must reuse the existing follower
  // node.
  nav->setSpriFollowAnimations(MakeAnimation("Animation_Left", {1, 1, 1}));  // one follower node
  EXPECT_EQ(nav->GetNode()->ChildCount(), 1u);
  EXPECT_EQ(nav->m_gameObjFollow->Name(), "follow");
  // Walking from x = 100 to 0 faces the mirrored side. The 100 units take 2 s and the seven steps
  // below only 0.77 s, so the walker stays in one segment with one animation.
  nav->setWaypoints(std::vector<std::vector<double>>{{100, 0, 0, 0, 1}, {0, 0, 0, 0, 1}});
  world_.Service<engine::Random>().Seed(3);
  nav->show();
  ASSERT_EQ(Body(nav), "Animation_Left");
  ASSERT_TRUE(Mirrored(nav));
  auto* follow = nav->m_spriAnimatorFollow->spriteRenderer();
  for (int i = 0; i < 7; ++i) {
    Step(0.11);
    int frame = nav->m_spriAnimator->frameIndex();
    EXPECT_EQ(SpriteName(follow->GetSprite()), "Animation_Left#" + std::to_string(frame)) << "step " << i;
    EXPECT_FALSE(follow->FlipX());
  }
  // Attached once per frame event, even after show and navPath attach again.
  EXPECT_EQ(nav->m_spriAnimator->getCustomEvent("Animation_Left", 1)->ListenerCount(), 1);
}

// While the walker's listener is the only one, the body shows the follower's frame itself; any
// change to listeners, animations or the objects involved must give the listener's result again.
TEST_F(ZombieNavTest, TheBodysOwnFrameCopyGivesWayToEveryChangeItStandsFor) {
  // What the follower shows after the change: the body's current frame, that frame from the new
  // animation, the sprite it had when the change took effect, or nothing because its renderer is
  // gone.
  enum Expect { kFollows, kFollowsNewFrames, kStays, kNoRenderer };
  struct Case {
    const char* change;
    std::function<void(ZombieNav*, int& script_calls)> apply;
    Expect expect;
  } cases[] = {
      {"a script listens to every frame",
       [](ZombieNav* nav, int& calls) {
         for (int i = 0; i < 3; ++i)
           nav->m_spriAnimator->getCustomEvent("Animation_Left", i)
               ->AddListener([&calls](ZombieNav::BaseAnimator*) { ++calls; });
       },
       kFollows},
      {"a script drops the walker's listeners",
       [](ZombieNav* nav, int&) {
         for (int i = 0; i < 3; ++i)
           nav->m_spriAnimator->getCustomEvent("Animation_Left", i)->RemoveAllListeners();
       },
       kStays},
      {"the follower animation is replaced",
       [](ZombieNav* nav, int&) {
         // It has the same name and frame count, so only the "other#" sprite names reveal whether
         // the copy still uses the old frames.
         auto other = MakeAnimation("Animation_Left", {1, 1, 1});
         for (int i = 0; i < 3; ++i)
           other->frames[static_cast<size_t>(i)] =
               std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{"other#" + std::to_string(i)});
         nav->setSpriFollowAnimations(other);
       },
       kFollowsNewFrames},
      {"the body animation is renamed",
       [](ZombieNav* nav, int&) {
         // Frame events are found by the animation's name. Under the new name the walker's
         // listeners are not raised, so the follower must keep its last sprite although the body
         // animates on.
         nav->m_spriAnimator->currentAnimation()->setAnimationName("Animation_Renamed");
       },
       kStays},
      {"the follower animator goes",
       [](ZombieNav* nav, int&) { engine::Object::Destroy(nav->m_spriAnimatorFollow.Get()); }, kStays},
      {"the follower renderer goes",
       [](ZombieNav* nav, int&) { engine::Object::Destroy(nav->m_spriAnimatorFollow->spriteRenderer()); },
       kNoRenderer},
  };
  int calls = 0;  // outlives each walker: it goes only at the end of the next frame
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    ZombieNav* nav = MakeWalker();
    nav->setSpriFollowAnimations(MakeAnimation("Animation_Left", {1, 1, 1}));
    // The waypoints are 1000 units apart, 20 s of walking. A case lasts about 1.2 s, so no new
    // segment starts that could attach the walker's listeners again and undo the change.
    nav->setWaypoints(std::vector<std::vector<double>>{{1000, 0, 0, 0, 1}, {0, 0, 0, 0, 1}});
    nav->show();
    // Kept apart from the follower's animator, since some cases destroy that animator or its
    // renderer and the node must still be reachable.
    engine::Node* follow_node = nav->m_gameObjFollow.Get();
    for (int i = 0; i < 4; ++i) Step(0.11);
    // The copy has to be in use before the change, or the case would prove nothing about leaving
    // it.
    ASSERT_TRUE(nav->m_spriAnimator->frameCopiedFor(nav));
    c.apply(nav, calls);
    Step(0.11);
    auto* follow = follow_node->GetComponent<engine::SpriteRenderer>();
    if (c.expect == kNoRenderer) {
      for (int i = 0; i < 6; ++i) Step(0.11);
      // The copy must not bring the renderer back. This differs from an animator's own renderer,
      // which it replaces when it shows its next frame.
      EXPECT_EQ(follow_node->GetComponent<engine::SpriteRenderer>(), nullptr);
      engine::Object::Destroy(nav->GetNode());
      continue;
    }
    ASSERT_NE(follow, nullptr);
    // Read one step after the change, because a change is noticed at a tick and not at the moment
    // it is made.
    std::string stayed = SpriteName(follow->GetSprite());
    int changes = 0, last = nav->m_spriAnimator->frameIndex();
    calls = 0;
    for (int i = 0; i < 6; ++i) {
      Step(0.11);
      int frame = nav->m_spriAnimator->frameIndex();
      changes += frame != last;
      last = frame;
      std::string shown = SpriteName(follow->GetSprite());
      if (c.expect == kFollows) EXPECT_EQ(shown, "Animation_Left#" + std::to_string(frame)) << "step " << i;
      if (c.expect == kFollowsNewFrames) EXPECT_EQ(shown, "other#" + std::to_string(frame)) << "step " << i;
      if (c.expect == kStays) EXPECT_EQ(shown, stayed) << "step " << i;
    }
    // Proves that the body kept animating; otherwise a follower that stays the same would pass for
    // the wrong reason.
    EXPECT_GE(changes, 5);
    // The script listens to all three frames, so it must be called exactly once per frame change,
    // neither skipped by the copy nor called twice.
    EXPECT_EQ(calls, std::string(c.change) == "a script listens to every frame" ? changes : 0);
    engine::Object::Destroy(nav->GetNode());
  }
}

TEST_F(ZombieNavTest, AFrameEventHeldByAScriptOutlivesItsWalkerWithoutItsListener) {
  ZombieNav* nav = MakeWalker();
  nav->setSpriFollowAnimations(MakeAnimation("Animation_Left", {1, 1, 1}));
  nav->setWaypoints(std::vector<std::vector<double>>{{100, 0, 0, 0, 1}, {0, 0, 0, 0, 1}});
  nav->show();
  // The animator is a separate component on the walker's node, so it outlives the walker in the
  // first half of the test.
  auto body = engine::Ref<ZombieNav::SpriteAnimator>(nav->m_spriAnimator);
  auto event = body->getCustomEvent("Animation_Left", 1);
  ASSERT_TRUE(event);
  int script_calls = 0;
  event->AddListener([&](ZombieNav::BaseAnimator*) { ++script_calls; });
  ASSERT_EQ(event->ListenerCount(), 2);
  // The walker alone goes; the script's listener stays and the event can still be raised.
  engine::Object::Destroy(nav);
  Step(0.1);
  EXPECT_EQ(event->ListenerCount(), 1);
  int before = script_calls;  // the body animator may have reached frame 1 itself meanwhile
  event->Invoke(body.Get());
  EXPECT_EQ(script_calls, before + 1);
  // And when the whole node goes, the event held by the script stays usable.
  engine::Object::Destroy(body->GetNode());
  Step(0.1);
  before = script_calls;
  // No animator is left to pass. The remaining listener ignores its argument, so null will do
  // here.
  event->Invoke(nullptr);
  EXPECT_EQ(script_calls, before + 1);
}

TEST_F(ZombieNavTest, SingleWaypointStandsAndTakesSpeedAsFps) {
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{30, 40, 0, 0, 0}});
  EXPECT_TRUE(nav->m_bNotMoved);
  nav->show();
  Run(1);
  EXPECT_EQ(Pos(nav), (engine::Vec3{30, 40, 7}));
  EXPECT_FALSE(nav->moving());
  // Zero, negative and NaN speeds fall back to 12 frames per second; others lose their fraction,
  // so 7.9 gives 7.
  struct Case {
    float speed;
    int fps;
  } cases[] = {{12, 12}, {0, 12}, {-3, 12}, {std::numeric_limits<float>::quiet_NaN(), 12}, {7.9f, 7}};
  for (const auto& c : cases) {
    nav->setSpriSpeed(c.speed);
    EXPECT_EQ(nav->m_spriAnimator->fps(), c.fps) << c.speed;
  }
  // The speed itself is stored as given; only the frame rate is cut to a whole number.
  EXPECT_EQ(nav->m_spriSpeed, 7.9f);
}

TEST_F(ZombieNavTest, MinusOneTargetsTheFirstWaypoint) {
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{10, 10, 0, 0, 0}, {60, 10, 0, 0, 0}});
  nav->show();
  Run(1.1);
  ASSERT_EQ(nav->m_vecCurrPos, (engine::Vec2{10, 10}));  // on its way back
  // An x of -1 stands for the first waypoint whatever y says: the target is (10, 10), not (-1,
  // 500).
  nav->navPath(-1, 500, 0, 0);
  EXPECT_EQ(nav->m_vecCurrPos, (engine::Vec2{10, 10}));
}

TEST_F(ZombieNavTest, HideFinishesTheSegmentAndShowContinues) {
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 100, 0, 0, 0}});
  nav->show();
  Run(0.5);
  // hide completes the running segment, so the walker jumps from partway to (100, 0) at once. That
  // completion must not start the next segment while the walker is hidden.
  nav->hide();
  EXPECT_EQ(Pos(nav), (engine::Vec3{100, 0, 7}));
  EXPECT_FALSE(nav->m_spriAnimator->bPlaying());
  Run(3);
  EXPECT_EQ(Pos(nav), (engine::Vec3{100, 0, 7}));  // the completion did not walk on
  nav->show();
  // show goes on to the waypoint after the one reached by hide instead of starting the loop again.
  EXPECT_EQ(nav->m_vecCurrPos, (engine::Vec2{100, 100}));
  EXPECT_EQ(Body(nav), "Animation_Up");
  Run(2.1);
  EXPECT_EQ(Pos(nav), (engine::Vec3{100, 100, 7}));
}

TEST_F(ZombieNavTest, NavPathDuringAMoveReplacesIt) {
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}});
  nav->show();
  Run(0.5);
  // The new move takes the place of the running segment. If both stayed alive, each end would
  // start a further segment and the walker would be pulled along two paths.
  nav->navPath(0, 50, 0, 0);
  nav->show();  // shown again while moving: still one chain
  auto& segments = world_.Service<shell::WalkerSegments>();
  EXPECT_EQ(segments.MovingCount(), 1u);
  // One chain: after the loop's segments the walker is where one chain puts it.
  for (int i = 0; i < 100; ++i) {
    Step(0.1);
    EXPECT_LE(segments.MovingCount(), 1u) << "frame " << i;
  }
}

TEST_F(ZombieNavTest, AWalkerDestroyedMidSegmentStopsItsMovement) {
  // The component goes, its node stays: the segment's completion must not reach it.
  ZombieNav* nav = MakeWalker();
  nav->setWaypoints(std::vector<std::vector<double>>{{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}});
  nav->show();
  Run(0.5);
  engine::Node* node = nav->GetNode();
  engine::Object::Destroy(nav);
  Step(0.1);
  // Read after the frame in which the destruction takes effect, so that it is the walker's final
  // position.
  engine::Vec3 at = node->GetTransform().LocalPosition();
  EXPECT_EQ(world_.Service<shell::WalkerSegments>().MovingCount(), 0u);
  // These 4 s are longer than the whole 2 s segment, so a completion still pending would have come
  // by now.
  for (int i = 0; i < 40; ++i) Step(0.1);
  EXPECT_EQ(node->GetTransform().LocalPosition(), at);
}

TEST_F(ZombieNavTest, BadRecordsAreSkippedAndRepeatedPointsAdvanceOnePerFrame) {
  engine::ScopedLogCapture log;
  ZombieNav* nav = MakeWalker();
  const double inf = std::numeric_limits<double>::infinity();
  // Two of the six records are kept. Three values are too few, while a sixth value is ignored;
  // infinity, NaN and 1e39, which is beyond the range of a float, are refused.
  nav->setWaypoints(std::vector<std::vector<double>>{
      {5, 5, 0, 0, 0}, {1, 2, 3}, {inf, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 99}, {std::nan(""), 1, 0, 0, 0}, {1e39, 0, 0, 0, 0}});
  EXPECT_EQ(nav->m_listWaypoint.size(), 2u);
  EXPECT_EQ(log.Sink().Count("skipped"), 4u);
  // A missing list leaves the waypoints as they were; it does not clear them.
  nav->setWaypoints(std::nullopt);
  EXPECT_EQ(nav->m_listWaypoint.size(), 2u);
  nav->show();  // both waypoints are the same point: zero-length segments
  for (int i = 0; i < 4; ++i) {
    // With two waypoints the index alternates between 0 and 1. Two advances in one frame would
    // bring it back to the same value, so a change shows that the zero-length segments do not run
    // through the loop within a frame.
    int before = nav->m_waypointIndex;
    Step(0.1);
    EXPECT_NE(nav->m_waypointIndex, before) << "frame " << i;
  }
  EXPECT_EQ(Pos(nav), (engine::Vec3{5, 5, 7}));
}

TEST_F(ZombieNavTest, NodeNameGivesZ) {
  // The part after the first underscore must be a whole number that fits 32 bits. An empty part,
  // as in "z__7", trailing letters or an overflow give 0 and one warning.
  struct Case {
    const char* name;
    int z;
    bool warned;
  } cases[] = {{"zombie_7_a", 7, false}, {"z_12", 12, false}, {"z_-3_x", -3, false}, {"zombie", 0, true},
               {"z_x7_a", 0, true},      {"z__7", 0, true},     {"z_7x", 0, true},    {"z_99999999999", 0, true}};
  for (const auto& c : cases) {
    // The capture starts before the walker is made, because the name is read while MakeWalker
    // runs.
    engine::ScopedLogCapture log;
    ZombieNav* nav = MakeWalker(c.name);
    EXPECT_EQ(nav->m_posZ, c.z) << c.name;
    EXPECT_EQ(log.Sink().Count("no number as its second"), c.warned ? 1u : 0u) << c.name;
  }
}

TEST_F(ZombieNavTest, RoundsHalfToEven) {
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values out of range stop at the
  // nearest int limit and NaN gives 0. 2147483520 is the largest float below 2^31, so it must
  // still convert exactly.
  struct Case {
    float in;
    int out;
  } cases[] = {{2.5f, 2},
               {3.5f, 4},
               {-2.5f, -2},
               {-3.5f, -4},
               {0.5f, 0},
               {-0.5f, 0},
               {1.5f, 2},
               {1.4f, 1},
               {1.6f, 2},
               {-0.6f, -1},
               {-1.4f, -1},
               {0.0f, 0},
               {3e10f, 2147483647},
               {-3e10f, -2147483647 - 1},
               {2147483520.0f, 2147483520},
               {-2147483648.0f, -2147483647 - 1},
               {INFINITY, 2147483647},
               {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(ZombieNav::RoundHalfEven(c.in), c.out) << c.in;
}

TEST_F(ZombieNavTest, ShowWithoutAnimationsOrWaypointsDoesNothing) {
  engine::ScopedLogCapture log;
  engine::Node* node = engine::Node::Create(world_, "bare_1");
  auto* nav = node->AddComponent<ZombieNav>();
  nav->setWaypoints(std::vector<std::vector<double>>{{3, 4, 0, 0, 0}});
  nav->show();
  // Without animations show stops before placing the walker, so the target keeps its initial (-1,
  // -1) although a waypoint exists.
  EXPECT_EQ(nav->m_vecCurrPos, (engine::Vec2{-1, -1}));
  ZombieNav* empty = MakeWalker();
  empty->show();
  EXPECT_EQ(log.Sink().Count("no waypoints"), 1u);
  empty->navPath(10, 10, 0, 0);  // never placed: nothing
  EXPECT_FALSE(empty->moving());
}

}  // namespace
}  // namespace shell
