// UiParticle: drift correction, the particle buffer, the z clamp, trees of elements, trails, the
// vertex transform, drawing and the per-frame registration.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/log.h"
#include "engine/ui/graphic.h"

namespace shell::effects_testing {
namespace {

using engine::ScalingMode;
using engine::SimulationSpace;
using engine::Vec3;

// Compares each axis within 0.001. The checks are non-fatal, so a loop over particles goes on
// after a mismatch, and `what` tells which particle or value was off.
void ExpectNear(Vec3 got, Vec3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

// Adds nothing to the fixture; it gives the tests below their own suite name.
class UiParticleTest : public EffectsWorld {};

// One row of the drift table: `k` goes to setScale, `canvas_scale` to an overlay canvas, and
// `move` is a world-space offset applied between two frames.
struct DriftCase {
  const char* name;
  SimulationSpace space;
  ScalingMode mode;
  float k;
  Vec3 canvas_scale;
  Vec3 move;
  bool trails;
  bool move_canvas;  // the canvas moves the element (a node under a zero scale cannot move on that axis)
  Vec3 expected;     // how far every particle moves in the frame of the move
};

// Each row lets one frame pass at rest, records the particles, moves the element and compares
// positions after one more frame. The particles have no speed and there is no emission, so a
// change of position comes from the correction alone.
TEST_F(UiParticleTest, DriftCorrectionMovesParticlesByTheScaledMove) {
  // The non-zero results fit move * (1 - 1/s) on each axis. With k = 2 a move of 10 gives 10 * (1
  // - 1/2) = 5, and with k = 1 it gives 0. In Local mode s is k times the canvas scale: k = 2 and
  // canvas y = 2 give 10 * (1 - 1/4) = 7.5. An axis where s is 0 is expected to stay put, which
  // avoids the division.
  const DriftCase cases[] = {
      {"world hierarchy k=2",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       2,
       {1, 1, 1},
       {10, 0, 0},
       false,
       false,
       {5, 0, 0}},
      {"world hierarchy k=1",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       1,
       {1, 1, 1},
       {10, 0, 0},
       false,
       false,
       {}},
      {"world hierarchy, no move",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       2,
       {1, 1, 1},
       {},
       false,
       false,
       {}},
      {"world hierarchy k=0",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       0,
       {1, 1, 1},
       {10, 0, 0},
       false,
       false,
       {}},
      {"world local, canvas (2,2,1)",
       SimulationSpace::World,
       ScalingMode::Local,
       1,
       {2, 2, 1},
       {10, 10, 10},
       false,
       false,
       {5, 5, 0}},
      {"world shape k=2, canvas (2,2,1)",
       SimulationSpace::World,
       ScalingMode::Shape,
       2,
       {2, 2, 1},
       {10, 0, 0},
       false,
       false,
       {5, 0, 0}},
      // Shape mode corrects by k alone (the canvas scale only enters the Local mode's factors).
      {"world local, canvas x scale 0",
       SimulationSpace::World,
       ScalingMode::Local,
       2,
       {0, 2, 1},
       {10, 10, 10},
       false,
       true,
       {0, 7.5f, 5}},
      {"local space is not corrected",
       SimulationSpace::Local,
       ScalingMode::Hierarchy,
       2,
       {1, 1, 1},
       {10, 0, 0},
       false,
       false,
       {}},
      // The trail element shares the particles: they are corrected once, not twice.
      {"world hierarchy k=2 with trails",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       2,
       {1, 1, 1},
       {10, 0, 0},
       true,
       false,
       {5, 0, 0}},
  };
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The canvas has to be an overlay, because a canvas laid out by a camera would not keep the
    // scale given in the row.
    MakeOverlay(c.canvas_scale);
    Effect e = MakeEffect(c.name, nullptr, c.space, c.mode);
    e.ui->setScale(c.k);
    e.ps->trails.enabled = c.trails;
    Place(e.ps, 10, e.node->GetTransform().Position() + Vec3{1, 2, 0});
    Step();
    // A copy, taken after the first frame, so that only what happens in the frame of the move is
    // measured.
    std::vector<engine::Particle> before = e.ps->Particles();
    // Moving the canvas carries its child by the same world offset, so `expected` means the same
    // for either choice.
    engine::Transform& t = c.move_canvas ? canvas_node_->GetTransform() : e.node->GetTransform();
    t.SetPosition(t.Position() + c.move);
    Step();
    ASSERT_EQ(e.ps->ParticleCount(), 10);
    for (size_t i = 0; i < before.size(); ++i)
      ExpectNear(e.ps->Particles()[i].position - before[i].position, c.expected,
                 "particle " + std::to_string(i));
    // The extra Step lets the destruction take effect before the next row rescales the shared
    // canvas, so no earlier element takes part in a later case.
    engine::Object::Destroy(e.node);
    Step();
  }
}

TEST_F(UiParticleTest, SixHundredParticlesGrowTheBufferByDoublingAndAreAllCorrected) {
  // The buffer is static and shared by every element, so an earlier test may have grown it.
  // Resetting it to 256 records makes the final size depend on this test alone.
  UiParticle::s_Particles.assign(256, {});
  MakeOverlay();
  Effect e = MakeEffect("many", nullptr, SimulationSpace::World, ScalingMode::Hierarchy);
  e.ui->setScale(2);
  Place(e.ps, 600, {3, 3, 0});
  Step();
  std::vector<engine::Particle> before = e.ps->Particles();
  e.node->GetTransform().SetPosition(e.node->GetTransform().Position() + Vec3{10, 0, 0});
  Step();
  // Doubling from 256 gives 512, still short of 600, and then 1024. Growing to the exact count
  // would leave 600 here.
  EXPECT_EQ(UiParticle::s_Particles.size(), 1024u);
  ASSERT_EQ(e.ps->ParticleCount(), 600);
  for (size_t i = 0; i < 600; ++i)
    ExpectNear(e.ps->Particles()[i].position - before[i].position, {5, 0, 0},
               "particle " + std::to_string(i));
}

// The clamp works on the distance from zero: values closer than 0.01 become +0.01, even a negative
// one such as -0.005, while -0.02 is far enough away and keeps its sign. x and y must come through
// untouched.
TEST_F(UiParticleTest, LocalZIsClampedAwayFromZero) {
  const struct {
    float z, expected;
  } cases[] = {{0, 0.01f}, {-0.005f, 0.01f}, {0.02f, 0.02f}, {-0.02f, -0.02f}, {0.01f, 0.01f}};
  for (const auto& c : cases) {
    Effect e = MakeEffect("z");
    engine::Transform& t = e.node->GetTransform();
    t.SetLocalPosition({7, -3, c.z});
    Step();
    EXPECT_FLOAT_EQ(t.LocalPosition().z, c.expected) << "z " << c.z;
    EXPECT_FLOAT_EQ(t.LocalPosition().x, 7) << "z " << c.z;
    EXPECT_FLOAT_EQ(t.LocalPosition().y, -3) << "z " << c.z;
  }
}

// Three separate trees, each in its own block. The links are checked straight after each change,
// without a Step, because enabling, disabling and re-parenting must update both the parent
// reference and the parent's child list at once. The first two blocks destroy their tree before
// the next one starts.
TEST_F(UiParticleTest, NestedElementsFormTreesSharingTheTopmostScale) {
  // Inner reads the outer scale.
  {
    Effect outer = MakeEffect("outer");
    Effect inner = MakeEffect("inner", outer.node);
    outer.ui->setScale(3);
    // The inner scale of 7 is stored but not used while there is a parent; it shows up below once
    // the element becomes a root.
    inner.ui->setScale(7);
    EXPECT_EQ(inner.ui->m_parent.Get(), outer.ui);
    EXPECT_FLOAT_EQ(inner.ui->scale(), 3);
    EXPECT_FALSE(inner.ui->bRoot());
    ASSERT_EQ(outer.ui->m_listChildren.size(), 1u);
    EXPECT_EQ(outer.ui->m_listChildren[0].Get(), inner.ui);
    // bIgnoreParent makes it a root with its own scale at once.
    inner.ui->setBIgnoreParent(true);
    EXPECT_TRUE(inner.ui->bRoot());
    EXPECT_FLOAT_EQ(inner.ui->scale(), 7);
    EXPECT_TRUE(outer.ui->m_listChildren.empty());
    inner.ui->setBIgnoreParent(false);
    EXPECT_EQ(inner.ui->m_parent.Get(), outer.ui);
    // The outer element disabled: the inner one has no parent left.
    outer.ui->SetEnabled(false);
    EXPECT_TRUE(inner.ui->bRoot());
    EXPECT_TRUE(outer.ui->m_listChildren.empty());
    EXPECT_TRUE(outer.ui->bRoot());
    engine::Object::Destroy(outer.node);
    Step();
  }
  // Three levels: disabling the middle one moves the inner one up to the top.
  {
    Effect top = MakeEffect("top");
    Effect mid = MakeEffect("mid", top.node);
    Effect inner = MakeEffect("inner", mid.node);
    top.ui->setScale(4);
    EXPECT_EQ(inner.ui->m_parent.Get(), mid.ui);
    // The middle node stays active and only its element is disabled, so the search from the inner
    // node has to pass over it and reach the top.
    mid.ui->SetEnabled(false);
    EXPECT_EQ(inner.ui->m_parent.Get(), top.ui);
    EXPECT_FLOAT_EQ(inner.ui->scale(), 4);
    ASSERT_EQ(top.ui->m_listChildren.size(), 1u);
    EXPECT_EQ(top.ui->m_listChildren[0].Get(), inner.ui);
    // Enabled again, the middle element takes its subtree back.
    mid.ui->SetEnabled(true);
    EXPECT_EQ(inner.ui->m_parent.Get(), mid.ui);
    EXPECT_EQ(mid.ui->m_parent.Get(), top.ui);
    engine::Object::Destroy(top.node);
    Step();
  }
  // A disabled topmost element is not joined, even with a plain node between.
  {
    Effect top = MakeEffect("top");
    top.ui->SetEnabled(false);
    engine::Node* plain = engine::Node::Create(world_, "plain", top.node);
    Effect inner = MakeEffect("inner", plain);
    EXPECT_TRUE(inner.ui->bRoot());
    EXPECT_TRUE(top.ui->m_listChildren.empty());
    // Re-parenting the node finds the parent again.
    Effect other = MakeEffect("other");
    inner.node->SetParent(other.node);
    EXPECT_EQ(inner.ui->m_parent.Get(), other.ui);
  }
}

// Follows one trail element through its life: made on demand, switched off and on with the trail
// module, and switched off when its owner is disabled or destroyed. The same pointer is compared
// throughout, so making a second element instead of reusing the first would fail.
TEST_F(UiParticleTest, TrailsGetOneChildElementThatFollowsTheTrailModule) {
  Effect e = MakeEffect("trailed");
  // Overrides the fixture's still particles, since a trail needs movement to have any length.
  // Emission is off, so Emit supplies the five particles by hand.
  e.ps->main.start_speed = 50;
  e.ps->Emit(5);
  e.ps->trails.enabled = true;
  // Counts direct children by name, each match adding 1, so a duplicate made in a later frame
  // would show up even if m_trailParticle pointed at only one of them.
  auto trail_nodes = [&] {
    int n = 0;
    for (size_t i = 0; i < e.node->ChildCount(); ++i) n += e.node->Child(i)->Name() == "UiParticle Trail";
    return n;
  };
  for (int i = 0; i < 5; ++i) Step();
  ASSERT_EQ(trail_nodes(), 1);
  UiParticle* trail = e.ui->m_trailParticle.Get();
  ASSERT_NE(trail, nullptr);
  EXPECT_TRUE(trail->m_bTrail);
  EXPECT_TRUE(trail->Enabled());
  EXPECT_EQ(trail->m_parent.Get(), e.ui);
  EXPECT_EQ(trail->m_particleSystem.Get(), e.ps);
  // The z of 0.01 is the smallest distance from zero that the z clamp leaves alone, so later
  // frames do not shift the trail node.
  EXPECT_EQ(trail->GetNode()->GetTransform().LocalPosition(), (Vec3{0, 0, 0.01f}));
  // It draws the trails: a strip of quads per particle, no particle quads of its own.
  EXPECT_GT(trail->BuildMesh().size(), 0u);
  // The built mesh has six vertices per quad, so a whole number of quads leaves no remainder.
  EXPECT_EQ(trail->BuildMesh().size() % 6, 0u);
  // Never a trail of a trail.
  EXPECT_EQ(trail->m_trailParticle.Get(), nullptr);
  EXPECT_EQ(trail->GetNode()->ChildCount(), 0u);

  e.ps->trails.enabled = false;
  Step();
  EXPECT_EQ(trail_nodes(), 1);
  EXPECT_FALSE(trail->Enabled());
  e.ps->trails.enabled = true;
  Step();
  EXPECT_EQ(trail_nodes(), 1);
  EXPECT_EQ(e.ui->m_trailParticle.Get(), trail);
  EXPECT_TRUE(trail->Enabled());
  // Disabling the element switches its trail off; so does destroying it (its disable runs while
  // it still reads enabled).
  e.ui->SetEnabled(false);
  EXPECT_FALSE(trail->Enabled());
  e.ui->SetEnabled(true);
  EXPECT_TRUE(trail->Enabled());
  // Only the component is destroyed. Its node and the trail child stay alive, which is why `trail`
  // can still be read after the Step.
  engine::Object::Destroy(e.ui);
  Step();
  EXPECT_FALSE(trail->Enabled());
  EXPECT_EQ(UiParticle::S_ListActiveParticle.size(), 0u);
}

TEST_F(UiParticleTest, RaycastTargetAlwaysReadsFalse) {
  Effect e = MakeEffect("touchless");
  e.ui->setRaycastTarget(true);
  EXPECT_FALSE(e.ui->raycastTarget());
  // Reading through the base type checks the virtual RaycastTarget, the one a caller holding a
  // plain Graphic gets, and not just the script-facing wrapper.
  const engine::Graphic& g = *e.ui;
  EXPECT_FALSE(g.RaycastTarget());
}

struct TransformCase {
  const char* name;
  SimulationSpace space;
  ScalingMode mode;
  float k;
  Vec3 euler;
  Vec3 scale;
  Vec3 particle;  // local space; World cases place it at the world point of this local position
  Vec3 expected;  // quad centre in the element's local space
};

// The node's own rotation and scale must cancel out of the mesh, leaving only the factor k. In the
// first row a particle at (10, 0, 0) stays there despite a 90 degree turn and a scale of (2, 3,
// 1); with k = 2 the local point (5, -4, 0) ends at (10, -8, 0).
TEST_F(UiParticleTest, BakedQuadsEndInTheElementsLocalSpace) {
  const TransformCase cases[] = {
      {"local, rotated and scaled",
       SimulationSpace::Local,
       ScalingMode::Hierarchy,
       1,
       {0, 0, 90},
       {2, 3, 1},
       {10, 0, 0},
       {10, 0, 0}},
      {"local, k=2",
       SimulationSpace::Local,
       ScalingMode::Hierarchy,
       2,
       {0, 0, 30},
       {2, 2, 1},
       {5, -4, 0},
       {10, -8, 0}},
      {"local, plain", SimulationSpace::Local, ScalingMode::Local, 1, {}, {1, 1, 1}, {-3, 6, 0}, {-3, 6, 0}},
      // World particles end where the node's inverse puts them, then scaled by S.
      {"world, k=1",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       1,
       {0, 0, 90},
       {2, 2, 1},
       {0, -10, 0},
       {0, -10, 0}},
      {"world, k=2",
       SimulationSpace::World,
       ScalingMode::Hierarchy,
       2,
       {0, 0, 45},
       {1, 1, 1},
       {3, 4, 0},
       {6, 8, 0}},
  };
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    Effect e = MakeEffect(c.name, nullptr, c.space, c.mode);
    engine::Transform& t = e.node->GetTransform();
    // A z of 0.01 is already outside the range that the clamp changes, so the node stays where the
    // case puts it.
    t.SetLocalPosition({100, 100, 0.01f});
    t.SetLocalEulerAngles(c.euler);
    t.SetLocalScale(c.scale);
    e.ui->setScale(c.k);
    Step();  // the first frame lays the canvas out (a move the drift correction follows)
    // TransformPoint runs after the first Step, when the canvas has its final layout; a world
    // point worked out earlier would belong to the old placement.
    Place(e.ps, 1, c.space == SimulationSpace::World ? t.TransformPoint(c.particle) : c.particle);
    Step();
    const engine::Mesh* mesh = e.ui->GetCanvasRenderer().GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->VertexCount(), 4u);
    Vec3 centre{};
    // One particle bakes to a quad of four corners, so a weight of 0.25 each gives the centre
    // whichever way the quad is turned.
    for (Vec3 v : mesh->Vertices()) centre += v * 0.25f;
    ExpectNear(centre, c.expected, "quad centre");
    EXPECT_EQ(e.ui->BuildMesh().size(), 6u);
    engine::Object::Destroy(e.node);
    Step();
  }
}

// The overlay has no world camera to bake for, so even with three particles present the draw
// handle must stay without a mesh.
TEST_F(UiParticleTest, AnOverlayCanvasDrawsNothing) {
  MakeOverlay();
  Effect e = MakeEffect("overlay");
  Place(e.ps, 3, {});
  Step();
  EXPECT_FALSE(e.ui->GetCanvasRenderer().HasMesh());
  EXPECT_TRUE(e.ui->BuildMesh().empty());
}

TEST_F(UiParticleTest, ACustomSimulationSpaceDrawsNothingAndWarnsOncePerElement) {
  engine::ScopedLogCapture log;
  Effect a = MakeEffect("a", nullptr, SimulationSpace::Custom);
  Effect b = MakeEffect("b", nullptr, SimulationSpace::Custom);
  Place(a.ps, 3, {});
  Place(b.ps, 3, {});
  // Four frames run with two elements. A warning per frame would be counted eight times and one
  // shared by all elements once; the expected count is 2.
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_TRUE(a.ui->BuildMesh().empty());
  EXPECT_EQ(log.Sink().Count("custom simulation space"), 2u);
  EXPECT_EQ(log.Sink().Count("UiParticle a:"), 1u);
}

TEST_F(UiParticleTest, AFailingElementDoesNotStopTheOthers) {
  engine::ScopedLogCapture log;
  // Created first, this element comes before `small` in the active list, so its failure happens
  // ahead of the other's turn.
  Effect huge = MakeEffect("huge");
  Effect small = MakeEffect("small");
  Place(huge.ps, 20000, {});
  Place(small.ps, 2, {});
  Step();
  EXPECT_TRUE(log.Sink().Contains("UiParticle huge"));
  EXPECT_TRUE(huge.ui->BuildMesh().empty());
  // Two particles at six vertices each give 12.
  EXPECT_EQ(small.ui->BuildMesh().size(), 12u);
}

TEST_F(UiParticleTest, TheMeshIsDetachedAndFreedOnDisable) {
  Effect e = MakeEffect("fx");
  Place(e.ps, 2, {});
  Step();
  // The Ref does not own the mesh, which the element holds through a unique_ptr. It reads as false
  // once the mesh is freed, where a raw pointer could not be tested.
  engine::Ref<engine::Mesh> mesh = e.ui->GetCanvasRenderer().GetMesh();
  ASSERT_TRUE(mesh);
  e.ui->SetEnabled(false);
  EXPECT_FALSE(mesh);
  EXPECT_EQ(e.ui->GetCanvasRenderer().GetMesh(), nullptr);
  EXPECT_TRUE(e.ui->BuildMesh().empty());
  // The renderer stays off.
  EXPECT_FALSE(e.renderer->Enabled());
}

// The subscription goes with the last enabled element, not with a particular one: disabling `a`
// leaves it in place, and `b` going inactive drops it. Disabling a component, deactivating its
// node and destroying the node are all tried, since each must reach the same bookkeeping.
TEST_F(UiParticleTest, OneRegistrationWhileAnyElementIsEnabled) {
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 0u);
  Effect a = MakeEffect("a");
  Effect b = MakeEffect("b");
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 1u);
  EXPECT_EQ(UiParticle::S_ListActiveParticle.size(), 2u);
  a.ui->SetEnabled(false);
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 1u);
  b.node->SetActive(false);
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 0u);
  EXPECT_TRUE(UiParticle::S_ListActiveParticle.empty());
  // The stored world must be cleared too, so that the next element to be enabled can register
  // again, as the following lines check.
  EXPECT_EQ(UiParticle::RegisteredWorld(), nullptr);
  b.node->SetActive(true);
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 1u);
  engine::Object::Destroy(b.node);
  Step();
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 0u);
}

// Walks up the order of precedence for the texture: white by default, then the shared material's
// texture, then the first sprite of the sheet. Each stage keeps the earlier settings, so a later
// source is shown to win over one that is still present.
TEST_F(UiParticleTest, MaterialAndTextureComeFromTheRenderer) {
  Effect e = MakeEffect("fx");
  engine::Material shared, trail;
  engine::Texture texture;
  EXPECT_EQ(e.ui->mainTexture(), engine::WhiteTexture());
  e.ui->setMaterial(&shared);
  EXPECT_EQ(e.renderer->SharedMaterial(), &shared);
  EXPECT_EQ(e.ui->material(), &shared);
  // `trail` serves here only as a base material that differs from `shared`, to show that the base
  // is replaced.
  EXPECT_EQ(e.ui->GetModifiedMaterial(&trail), &shared);
  // A material without the property keeps the white texture; with it, its texture is used.
  EXPECT_EQ(e.ui->mainTexture(), engine::WhiteTexture());
  shared.SetMainTexture(&texture);
  EXPECT_EQ(e.ui->mainTexture(), &texture);
  // A sprite sheet's first sprite wins.
  engine::Texture sheet_texture;
  engine::Sprite sprite;
  sprite.texture = &sheet_texture;
  e.ps->texture_sheet_animation.enabled = true;
  e.ps->texture_sheet_animation.mode = engine::ParticleSystem::TextureSheetAnimationModule::Mode::Sprites;
  e.ps->texture_sheet_animation.sprites.push_back(&sprite);
  EXPECT_EQ(e.ui->mainTexture(), &sheet_texture);
  // The getters above work without a frame. A particle and a Step are needed to check that the
  // same texture and material also reach the draw handle.
  Place(e.ps, 1, {});
  Step();
  EXPECT_EQ(e.ui->GetCanvasRenderer().GetTexture(), &sheet_texture);
  EXPECT_EQ(e.ui->GetCanvasRenderer().GetMaterial(), &shared);
}

}  // namespace
}  // namespace shell::effects_testing
