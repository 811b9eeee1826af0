/*
 * Exercises raycasts, animation curves, camera and canvas layout, audio timing and skeleton
 * animation through a real World driven by a manual clock. Most scenarios build nodes, step the
 * clock, and then read the results back, so timing is exact and does not depend on the machine.
 * Table-driven cases carry their expected numbers, worked out by hand from the geometry set up
 * above them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/animation_curve.h"
#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"
#include "engine/media/audio_source.h"
#include "engine/media/camera.h"
#include "engine/media/physics.h"
#include "engine/platform/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/skeleton_graphic.h"
#include "engine/ui/ui_geometry.h"
#include "engine/ui/ui_snapshot.h"

namespace engine {
namespace {

// Time moves only when a test calls Step. clock_ must stay declared before world_, since members
// are initialised in declaration order and world_ is built from it.
class MediaTest : public ::testing::Test {
 protected:
  void Step(double dt) {
    // The clock advances before the tick so that the tick sees the new time.
    clock_->Advance(dt);
    world_.Tick();
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
};

// Each case casts one ray into the same scene, so a change to one node can alter the expected hit
// of several rows.
TEST_F(MediaTest, RayTable) {
  // Two boxes and a sphere ahead on +z; one box on layer 8 and one rotated.
  Node* near_box = Node::Create(world_, "near");
  near_box->GetTransform().SetPosition({0, 0, 5});
  // The default box is one unit wide, so its front face lies at 5 - 0.5 = 4.5.
  near_box->AddComponent<BoxCollider>();
  Node* far_box = Node::Create(world_, "far");
  far_box->GetTransform().SetPosition({0, 0, 10});
  // The front face is at 10 - 2 = 8: hidden behind the near box from the origin, but 3 away for
  // the ray that starts at z 5.
  far_box->AddComponent<BoxCollider>()->size = {4, 4, 4};
  Node* masked = Node::Create(world_, "masked");
  masked->SetLayer(8);
  masked->GetTransform().SetPosition({3, 0, 4});
  // The front face is at 4 - 0.5 = 3.5, reachable only when the mask contains bit 8.
  masked->AddComponent<BoxCollider>();
  Node* rotated = Node::Create(world_, "rotated");
  rotated->GetTransform().SetPosition({-3, 0, 10});
  // A quarter turn about y swaps the x and z extents. Along z the front face is at 10 - 2 = 8;
  // from x -8 the side face at -3.5 is 4.5 away.
  rotated->GetTransform().SetEulerAngles({0, 90, 0});
  rotated->AddComponent<BoxCollider>()->size = {4, 2, 1};  // turned: 4 deep along z, not 1
  Node* ball = Node::Create(world_, "ball");
  ball->GetTransform().SetPosition({0, 5, 10});
  // The lowest point is at y 5 - 1 = 4, which is the distance for the upward ray from z 10. A ray
  // starting at the centre gets no hit.
  ball->AddComponent<SphereCollider>()->radius = 1;

  struct Case {
    const char* name;
    Ray ray;
    float max_distance;
    int32_t mask;
    const char* hit;  // nullptr: no hit
    float distance;
    Vec3 normal;
  } cases[] = {
      {"nearest of two",
       {{0, 0, 0}, {0, 0, 1}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       "near",
       4.5f,
       {0, 0, -1}},
      {"layer in mask", {{3, 0, 0}, {0, 0, 1}}, Physics::kInfinity, 1 << 8, "masked", 3.5f, {0, 0, -1}},
      {"layer not in mask", {{3, 0, 0}, {0, 0, 1}}, Physics::kInfinity, 1 << 0, nullptr, 0, {}},
      {"within max distance",
       {{0, 0, 0}, {0, 0, 1}},
       4.5f,
       Physics::kDefaultRaycastLayers,
       "near",
       4.5f,
       {0, 0, -1}},
      {"beyond max distance", {{0, 0, 0}, {0, 0, 1}}, 4.4f, Physics::kDefaultRaycastLayers, nullptr, 0, {}},
      {"rotated box",
       {{-3, 0, 0}, {0, 0, 1}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       "rotated",
       8,
       {0, 0, -1}},
      {"rotated box from the side",
       {{-8, 0, 10}, {1, 0, 0}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       "rotated",
       4.5f,
       {-1, 0, 0}},
      // Starts inside the far box, leaves it without a hit and enters the sphere above.
      {"sphere from inside a box",
       {{0, 0, 10}, {0, 1, 0}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       "ball",
       4,
       {0, -1, 0}},
      {"miss", {{0, 0, 0}, {0, 1, 0}}, Physics::kInfinity, Physics::kDefaultRaycastLayers, nullptr, 0, {}},
      {"zero direction",
       {{0, 0, 0}, {0, 0, 0}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       nullptr,
       0,
       {}},
      // Starting inside the near box: its own surface is not entered, the far box is next.
      {"start inside",
       {{0, 0, 5}, {0, 0, 1}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       "far",
       3,
       {0, 0, -1}},
      {"start inside sphere",
       {{0, 5, 10}, {0, 1, 0}},
       Physics::kInfinity,
       Physics::kDefaultRaycastLayers,
       nullptr,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit hit;
    bool ok = Physics::Raycast(world_, c.ray, hit, c.max_distance, c.mask);
    // This must be an ASSERT: after a wrong result, the checks below would read a hit that was
    // never filled in.
    ASSERT_EQ(ok, c.hit != nullptr);
    // A miss has no distance, normal or point to compare, so those columns are placeholders in
    // such rows.
    if (!c.hit) continue;
    ASSERT_TRUE(hit.node);
    EXPECT_EQ(hit.node->Name(), c.hit);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4);
    EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4);
    EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4);
    EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-4);
    // Rebuilding the point from the origin and the expected distance checks that hit.point and
    // hit.distance agree.
    Vec3 expected_point = c.ray.origin + c.ray.direction.Normalized() * c.distance;
    EXPECT_NEAR((hit.point - expected_point).Length(), 0, 1e-4);
  }
}

// Checks that the distance does not depend on the direction's length, then the two ways of hiding
// a collider: its layer and its node's active flag.
TEST_F(MediaTest, SphereHitAndDefaultLayersSkipIgnoreRaycast) {
  Node* ball = Node::Create(world_, "ball");
  ball->GetTransform().SetPosition({0, 0, 10});
  ball->GetTransform().SetLocalScale({2, 1, 1});  // radius follows the largest axis
  ball->AddComponent<SphereCollider>()->radius = 1;
  RaycastHit hit;
  // The direction has length 2, yet the distance is in world units. The radius is 1 times the
  // largest scale, 2, so the surface is at 10 - 2 = 8.
  ASSERT_TRUE(Physics::Raycast(world_, {{0, 0, 0}, {0, 0, 2}}, hit));
  EXPECT_NEAR(hit.distance, 8, 1e-5);
  EXPECT_NEAR(hit.normal.z, -1, 1e-5);
  ball->SetLayer(Physics::kIgnoreRaycastLayer);
  // No mask is passed, so the default applies, and it leaves this layer out.
  EXPECT_FALSE(Physics::Raycast(world_, {{0, 0, 0}, {0, 0, 1}}, hit));
  // The layer is restored first, so that the next miss can come only from the inactive node.
  ball->SetLayer(0);
  ball->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(world_, {{0, 0, 0}, {0, 0, 1}}, hit));
}

TEST(AnimationCurveTest, HermiteBetweenKeysAndClampedOutside) {
  // value 0 -> 1 over 0..1 with tangents 0: the smoothstep.
  AnimationCurve flat({{0, 0, 0, 0}, {1, 1, 0, 0}});
  // Smoothstep is 3t^2 - 2t^3: at 0.25 that is 0.1875 - 0.03125 = 0.15625. Times before the first
  // key or after the last hold the end values.
  struct Case {
    float t, expected;
  } flat_cases[] = {{-5, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f}, {1, 1}, {7, 1}};
  for (auto c : flat_cases) EXPECT_NEAR(flat.Evaluate(c.t), c.expected, 1e-6) << c.t;
  // Tangents 1 on a line of slope 1 over 0..2: the line itself.
  AnimationCurve line({{2, 2, 1, 1}, {0, 0, 1, 1}});  // given out of order
  EXPECT_NEAR(line.Evaluate(0.5f), 0.5f, 1e-6);
  EXPECT_NEAR(line.Evaluate(1.5f), 1.5f, 1e-6);
  // The keys were passed with time 2 first, so a front time of 0 shows that the curve sorts them.
  EXPECT_EQ(line.Keys().front().time, 0);
  // A curve without keys evaluates to 0, and so does a NaN time on a curve that has keys.
  EXPECT_EQ(AnimationCurve().Evaluate(3), 0);
  EXPECT_EQ(flat.Evaluate(std::nanf("")), 0);

  AnimationCurve parsed;
  // Each key takes four numbers, time and value followed by two tangents, so eight numbers make
  // two keys.
  const std::vector<double> ok = {0, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_TRUE(AnimationCurve::FromNumbers(ok, parsed));
  EXPECT_EQ(parsed.Keys().size(), 2u);
  const std::vector<double> partial = {0, 0, 0, 0, 1};
  EXPECT_FALSE(AnimationCurve::FromNumbers(partial, parsed));
  // A failed parse clears the output: the two keys from the successful call before it are gone.
  EXPECT_TRUE(parsed.Keys().empty());
}

// Exists only to give the scene loader a component with a curve field.
struct CurveHolder : Component {
  AnimationCurve curve;
};

// Loads the same component from two scene strings, one with complete keys and one cut off inside
// the second key, and checks that the error names the count.
TEST_F(MediaTest, SceneFilesGiveCurvesAsFourNumbersPerKey) {
  ComponentRegistry registry;
  registry.Register<CurveHolder>("CurveHolder").Curve("curve", [](CurveHolder& h, const AnimationCurve& c) {
    h.curve = c;
  });
  SceneLoadOptions options;
  // The options keep a pointer to the local registry, so it has to outlive both loads.
  options.registry = &registry;
  auto good = SceneLoader::LoadString(
      world_,
      R"({"nodes":[{"name":"a","components":[{"type":"CurveHolder","fields":{"curve":[0,0,0,0,1,10,0,0]}}]}]})",
      "good", options);
  ASSERT_TRUE(good.Ok()) << good.error;
  // The keys run from value 0 at time 0 to value 10 at time 1 with flat tangents, so the midpoint
  // is 5.
  EXPECT_NEAR(good.roots[0]->GetComponent<CurveHolder>()->curve.Evaluate(0.5f), 5, 1e-5);
  auto bad = SceneLoader::LoadString(
      world_,
      R"({"nodes":[{"name":"b","components":[{"type":"CurveHolder","fields":{"curve":[0,0,0,0,1]}}]}]})",
      "bad", options);
  EXPECT_NE(bad.error.find("expected a multiple of 4 numbers, got 5"), std::string::npos) << bad.error;
}

// Follows one camera viewport through canvas scaling, child layout, click tests and the debug
// dump. The steps build on each other: later checks rely on the screen size, the viewport and the
// match value set earlier.
TEST_F(MediaTest, CanvasOverACameraWithAScalerAndHitTestsFollow) {
  world_.Service<Screen>().SetSize(1536, 2048);
  Node* cam = Node::Create(world_, "Camera");
  Camera* camera = cam->AddComponent<Camera>();
  camera->SetViewport({0.125f, 0, 0.75f, 1});
  // 0.125 * 1536 = 192 and 0.75 * 1536 = 1152, leaving a 192 pixel gap on each side.
  EXPECT_EQ(camera->PixelRect(), (Rect{192, 0, 1152, 2048}));
  Node* canvas_node = Node::Create(world_, "Canvas");
  Canvas* canvas = canvas_node->AddComponent<Canvas>();
  canvas->SetWorldCamera(camera);
  CanvasScaler* scaler = canvas_node->AddComponent<CanvasScaler>();
  scaler->SetReferenceResolution({640, 1136});
  scaler->SetMatchWidthOrHeight(1);
  Node::Create(world_, "EventSystem", canvas_node)->AddComponent<EventSystem>();
  // A full-size child image.
  Node* panel = Node::Create(world_, "panel", canvas_node);
  panel->GetTransform().SetAnchorMin({0, 0});
  panel->GetTransform().SetAnchorMax({1, 1});
  panel->GetTransform().SetSizeDelta({0, 0});
  panel->AddComponent<Image>();
  // The layout is checked after a frame has run on the finished setup.
  Step(0.016);

  // Match 1: scale = H / refH.
  float scale = 2048.0f / 1136.0f;
  EXPECT_NEAR(canvas->ScaleFactor(), scale, 1e-5);
  Rect r = ScreenRectOf(*panel);
  // Anchors from 0 to 1 with no size delta make the panel fill the canvas, so it matches the
  // camera's pixel rectangle and not the screen.
  EXPECT_NEAR(r.x, 192, 1e-2);
  EXPECT_NEAR(r.width, 1152, 1e-2);
  EXPECT_NEAR(r.height, 2048, 1e-2);
  // Scale table: width, height and between, 2^lerp(log2(W/refW), log2(H/refH), m).
  struct Case {
    float w, h, match, expected;
  } cases[] = {{1280, 1136, 0, 2},
               {640, 2272, 1, 2},
               {1280, 4544, 0, 2},
               {1280, 4544, 1, 4},
               // log2 2 = 1 and log2 4 = 2: halfway is 2^1.5
               {1280, 4544, 0.5f, 2.8284271f}};
  for (auto c : cases) {
    scaler->SetMatchWidthOrHeight(c.match);
    // ScaleFor takes the size as arguments, so the table can try sizes other than the real
    // screen's.
    EXPECT_NEAR(scaler->ScaleFor(c.w, c.h), c.expected, 1e-4) << c.w << "x" << c.h << " m " << c.match;
  }
  // The table left the match at 0.5; put it back before more frames are laid out.
  scaler->SetMatchWidthOrHeight(1);

  // A click inside the camera's column reaches the panel; one in the side gap does not.
  struct Clicks : Component, PointerClickHandler {
    int count = 0;
    void OnPointerClick(const PointerEvent&) override { ++count; }
  };
  Clicks* clicks = panel->AddComponent<Clicks>();
  auto& input = world_.Service<UiInput>();
  // The camera covers x from 192 to 1344, so 300 is inside and 100 below falls in the left gap.
  input.Click({300, 1000});
  // Each click gets its own frame, so the two are handled separately.
  Step(0.016);
  input.Click({100, 1000});
  Step(0.016);
  EXPECT_EQ(clicks->count, 1);

  // A viewport change lays the canvas out again in the next frame.
  camera->SetViewport({0, 0, 1, 1});
  Step(0.016);
  // With the full viewport the panel spans the whole 1536 pixel screen, the side gaps included.
  EXPECT_NEAR(ScreenRectOf(*panel).width, 1536, 1e-2);
  auto cameras = WalkCameras(world_);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].path, "Camera");
  std::string dump = UiDumpJson(WalkUi(world_), 1536, 2048, cameras);
  // Matching the raw text pins key order and number format as well as the values.
  EXPECT_NE(
      dump.find(
          R"("cameras":[{"path":"Camera","viewport":[0.0,0.0,1.0,1.0],"pixelRect":[0.0,0.0,1536.0,2048.0])"),
      std::string::npos)
      << dump;
}

// Walks one source through playing, restarting, stopping and a paused game. The time steps are
// exact in binary, so the comparison at the very end of the clip is not blurred by rounding.
TEST_F(MediaTest, AudioSourcePlaysForTheClipsLengthInGameTime) {
  AudioClip clip;
  clip.length = 1.0f;
  AudioSource* source = Node::Create(world_, "Game")->AddComponent<AudioSource>();
  source->Play();  // no clip: nothing
  EXPECT_FALSE(source->IsPlaying());
  // A Play without a clip returns early and is not counted.
  EXPECT_EQ(source->PlayCount(), 0);
  source->SetClip(&clip);
  // Starting at 0.5 instead of 0 makes the test depend on the recorded start time.
  Step(0.5);
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  Step(0.75);
  EXPECT_TRUE(source->IsPlaying());
  source->Play();  // restarts: a full length from now
  Step(0.75);
  // Only 0.75 has passed since the restart; counted from the first Play it would be 1.5, past the
  // clip's end.
  EXPECT_TRUE(source->IsPlaying());
  Step(0.25);
  // Exactly 1.0 has now passed. The comparison is strict, so a clip is over at its length.
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(source->PlayCount(), 2);
  source->Play();
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  // The count goes up with each accepted Play, and Stop does not take it back.
  EXPECT_EQ(source->PlayCount(), 3);
  // Game time: a paused game keeps the clip playing.
  source->Play();
  world_.SetTimeScale(0);
  Step(5);
  // With a time scale of 0 the five seconds add nothing to game time, so the clip never reaches
  // its end.
  EXPECT_TRUE(source->IsPlaying());
}

// Checks that the graphic's own time scale governs its animation clock, then that its mesh colour
// combines material and graphic.
TEST_F(MediaTest, SkeletonGraphicAnimationTimeFollowsTimeScale) {
  Node* node = Node::Create(world_, "hero");
  node->GetTransform().MakeRect();
  auto* g = node->AddComponent<SkeletonGraphic>();
  Step(0.5);
  Step(0.5);
  EXPECT_DOUBLE_EQ(g->AnimationTime(), 1.0);
  g->SetTimeScale(0);  // paused
  Step(0.5);
  EXPECT_DOUBLE_EQ(g->AnimationTime(), 1.0);
  g->SetTimeScale(2);
  Step(0.25);
  // 0.25 seconds at scale 2 add 0.5 to the 1.0 held during the pause.
  EXPECT_DOUBLE_EQ(g->AnimationTime(), 1.5);
  Material m;
  m.color = {0.5f, 1, 1, 1};
  g->SetMaterial(&m);
  g->SetColor({1, 0.5f, 1, 1});
  auto mesh = g->BuildMesh();
  ASSERT_EQ(mesh.size(), 6u);
  // The two colours multiply per channel: red is 0.5 * 1 and green is 1 * 0.5.
  EXPECT_EQ(mesh[0].color, (Color{0.5f, 0.5f, 1, 1}));
}

}  // namespace
}  // namespace engine
