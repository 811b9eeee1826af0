// The particle system stand-in: determinism, lifetimes and limits, particle exchange, and baking
// camera-facing quads and trail strips.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/particles/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/particle_system_renderer.h"

namespace engine {
namespace {

// Each test gets its own world, and the nodes it creates there carry the systems under test.
class ParticleSystemTest : public ::testing::Test {
 protected:
  // The seed is set before anything is emitted, so a test's particles are repeatable. The rate of
  // 50 a second and the radius of 5 are figures the tests below count on.
  ParticleSystem* MakeSystem(uint32_t seed, const char* name = "fx") {
    Node* node = Node::Create(world_, name);
    auto* ps = node->AddComponent<ParticleSystem>();
    ps->SetRandomSeed(seed);
    ps->emission.rate_over_time = 50;
    ps->main.start_speed = 10;
    ps->shape.radius = 5;
    return ps;
  }
  static std::vector<Vec3> Positions(const ParticleSystem& ps) {
    std::vector<Vec3> out;
    for (const Particle& p : ps.Particles()) out.push_back(p.position);
    return out;
  }
  World world_;
};

TEST_F(ParticleSystemTest, TheSameSeedGivesTheSameParticles) {
  ParticleSystem* a = MakeSystem(42, "a");
  ParticleSystem* b = MakeSystem(42, "b");
  ParticleSystem* c = MakeSystem(43, "c");
  for (ParticleSystem* ps : {a, b, c}) ps->Simulate(0.5f);
  // Half a second at 50 a second is about 25 particles. Without this check, two empty lists would
  // pass as equal.
  ASSERT_GT(a->ParticleCount(), 10);
  EXPECT_EQ(Positions(*a), Positions(*b));
  EXPECT_NE(Positions(*a), Positions(*c));
  // A restart replays the same sequence; going on from where it is does not.
  std::vector<Vec3> first = Positions(*a);
  a->Simulate(0.5f);
  EXPECT_EQ(Positions(*a), first);
  a->Simulate(0.5f, false);
  EXPECT_NE(Positions(*a), first);
}

// The system is configured before it is attached, because attaching is what starts it: the test
// never calls Simulate, yet finds it playing and filled.
TEST_F(ParticleSystemTest, PrewarmStartsAsIfOneDurationHadRun) {
  Node* node = Node::Create(world_, "warm");
  auto ps = std::make_unique<ParticleSystem>();
  ps->main.prewarm = true;
  ps->main.duration = 1;
  ps->emission.rate_over_time = 30;
  ps->main.start_lifetime = 5;
  ps->SetRandomSeed(5);
  // Attach takes ownership, so the test goes on with the pointer it returns.
  ParticleSystem* warm = static_cast<ParticleSystem*>(node->Attach(std::move(ps)));
  EXPECT_TRUE(warm->IsPlaying());
  EXPECT_NEAR(warm->ParticleCount(), 30, 1);  // a second's emission, all still alive
}

// The lifetime is half the duration, so when emission ends after one second, the particles born in
// the last half second are still alive.
TEST_F(ParticleSystemTest, LifetimesLimitsAndStopping) {
  ParticleSystem* ps = MakeSystem(1);
  ps->main.loop = false;
  ps->main.duration = 1;
  ps->main.start_lifetime = 0.5f;
  ps->Simulate(1);
  EXPECT_FALSE(ps->IsPlaying());
  EXPECT_GT(ps->ParticleCount(), 0);
  ps->Simulate(2, false);  // every particle has died, none was emitted after the duration
  EXPECT_EQ(ps->ParticleCount(), 0);

  ps->main.max_particles = 20;
  // Emit works on a system that has stopped playing, but still keeps to max_particles: 50 asked
  // for, 20 made.
  ps->Emit(50);
  EXPECT_EQ(ps->ParticleCount(), 20);
  ps->Clear();
  EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(ParticleSystemTest, GetAndSetParticlesExchangeRecords) {
  ParticleSystem* ps = MakeSystem(7);
  ps->Emit(10);
  std::vector<Particle> small(4);
  // The smaller of buffer size and particle count decides how many records are copied: 4 here, 10
  // for the larger buffer.
  EXPECT_EQ(ps->GetParticles(small), 4);
  std::vector<Particle> big(32);
  ASSERT_EQ(ps->GetParticles(big), 10);
  for (int i = 0; i < 10; ++i) big[static_cast<size_t>(i)].position = {static_cast<float>(i), 0, 0};
  ps->SetParticles(big, 6);
  ASSERT_EQ(ps->ParticleCount(), 6);
  // Index 5 is the last of the six records written back, and its x was set to its index.
  EXPECT_EQ(ps->Particles()[5].position, (Vec3{5, 0, 0}));
  ps->SetParticles(big, 100);  // clamped to the buffer
  // All 32 records are taken, including the 22 that GetParticles never filled.
  EXPECT_EQ(ps->ParticleCount(), 32);
}

TEST_F(ParticleSystemTest, WorldSpaceParticlesStartAtTheEmitter) {
  ParticleSystem* ps = MakeSystem(3);
  ps->main.simulation_space = SimulationSpace::World;
  // The node moves before Emit, since the start position is what is tested.
  ps->GetNode()->GetTransform().SetPosition({100, 50, 0});
  ps->Emit(20);
  // The shape's radius is 5; the extra 0.001 allows for float rounding this far from the origin.
  for (const Particle& p : ps->Particles()) EXPECT_LE(Vec3::Distance(p.position, {100, 50, 0}), 5.001f);
}

TEST_F(ParticleSystemTest, BakedQuadsFaceTheCamera) {
  ParticleSystem* ps = MakeSystem(5);
  auto* renderer = ps->GetNode()->AddComponent<ParticleSystemRenderer>();
  Node* cam_node = Node::Create(world_, "cam");
  auto* camera = cam_node->AddComponent<Camera>();
  ps->main.start_size = 2;
  ps->Emit(3);
  // One view straight ahead, one turned about a single axis and one about all three, so that quads
  // built on fixed world axes would fail.
  const struct { Vec3 euler; } cases[] = {{{0, 0, 0}}, {{0, 90, 0}}, {{30, 45, 10}}};
  for (const auto& c : cases) {
    cam_node->GetTransform().SetLocalEulerAngles(c.euler);
    Mesh mesh;
    ASSERT_TRUE(renderer->BakeMesh(mesh, *camera, true));
    // Three particles at 4 vertices and 6 indices each.
    ASSERT_EQ(mesh.VertexCount(), 12u);
    EXPECT_EQ(mesh.Indices().size(), 18u);
    Vec3 forward = cam_node->GetTransform().Forward();
    for (size_t q = 0; q < 3; ++q) {
      // Quads follow particle order, so quad q starts at vertex q * 4. The system's node is never
      // moved, which lets the baked centres be compared with the raw positions.
      const Vec3* v = &mesh.Vertices()[q * 4];
      // Every corner lies in the view plane through the particle, the size across.
      Vec3 centre = ps->Particles()[q].position;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(Vec3::Dot(v[i] - centre, forward), 0, 1e-4f) << c.euler.y;
      // Corners 0 and 2 are opposite, so a size of 2 gives a diagonal of 2 times the square root
      // of 2, about 2.83.
      EXPECT_NEAR(Vec3::Distance(v[0], v[2]), 2 * std::sqrt(2.0f), 1e-4f);
    }
  }
}

TEST_F(ParticleSystemTest, TrailsAreStripsThroughPastPositions) {
  ParticleSystem* ps = MakeSystem(9);
  auto* renderer = ps->GetNode()->AddComponent<ParticleSystemRenderer>();
  auto* camera = Node::Create(world_, "cam")->AddComponent<Camera>();
  // Stopped so that the single emitted particle is the only one with a trail; its lifetime and the
  // trail's outlast the longest case of one second.
  ps->Stop();
  ps->trails.enabled = true;
  ps->trails.lifetime = 10;
  ps->main.start_lifetime = 100;
  ps->Emit(1);
  Mesh mesh;
  // A trail gains one quad for each thirtieth of a second until its history is full at
  // kTrailPoints.
  const struct {
    float seconds;
    size_t quads;
  } cases[] = {{0, 0}, {1.0f / 30, 1}, {3.0f / 30, 3}, {1, ParticleSystem::kTrailPoints}};
  for (const auto& c : cases) {
    // Passing false continues with the emitted particle instead of restarting the system.
    ps->Simulate(c.seconds, false);
    ASSERT_TRUE(renderer->BakeTrailsMesh(mesh, *camera, true));
    EXPECT_EQ(mesh.VertexCount(), c.quads * 4) << "after " << c.seconds;
    // A new particle has no history, so each case counts its own time only.
    ps->Clear();
    ps->Emit(1);
  }
  // Off: nothing to bake.
  ps->trails.enabled = false;
  // The mesh still holds the quads of the last case, so a count of zero also shows that it was
  // cleared.
  ASSERT_TRUE(renderer->BakeTrailsMesh(mesh, *camera, true));
  EXPECT_EQ(mesh.VertexCount(), 0u);
}

TEST_F(ParticleSystemTest, ABakeBeyondASixteenBitMeshFailsEmpty) {
  ParticleSystem* ps = MakeSystem(11);
  auto* renderer = ps->GetNode()->AddComponent<ParticleSystemRenderer>();
  auto* camera = Node::Create(world_, "cam")->AddComponent<Camera>();
  // Raised above the counts emitted below, so the mesh limit is met before the particle limit.
  ps->main.max_particles = 20000;
  ps->Emit(16383);
  Mesh mesh;
  EXPECT_TRUE(renderer->BakeMesh(mesh, *camera, true));
  EXPECT_EQ(mesh.VertexCount(), 16383u * 4);
  // 16383 quads use 65532 vertices; one more makes 65536, which is over the limit.
  ps->Emit(1);
  EXPECT_FALSE(renderer->BakeMesh(mesh, *camera, true));
  EXPECT_EQ(mesh.VertexCount(), 0u);
}

}  // namespace
}  // namespace engine
