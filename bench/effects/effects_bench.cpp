// One frame of 20 UiParticle elements with 500 particles each (UiParticle::updateMeshes, the
// before-UI-draw work: bake for the canvas camera, move into local space, hand to the draw
// handle), still (Local space) and moving every frame (World space: the drift correction reads and
// writes every particle), beside a plain loop that turns the same 10,000 particles into
// camera-facing quads (positions, colours, uvs, indices) in buffers it reuses. Each reports heap
// allocations per frame once warm (counted by bench_allocation_count).

#include <benchmark/benchmark.h>

#include "bench_support/allocation_count.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/particle_system_renderer.h"
#include "engine/ui/canvas.h"
#include "shell/effects/ui_particle.h"

namespace {

constexpr int kElements = 20;
constexpr int kParticles = 500;

std::vector<engine::Particle> MakeParticles(int element) {
  std::vector<engine::Particle> out(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    auto& p = out[static_cast<size_t>(i)];
    p.position = {static_cast<float>(i % 25) * 4 + element, static_cast<float>(i / 25) * 4, 0};
    p.start_size = 6;
    p.start_lifetime = p.remaining_lifetime = 1e6f;
    p.start_color = {1, 0.5f, 0.2f, 1};
  }
  return out;
}

// arg 0: Local space, still; arg 1: World space, every element moved each frame.
void BM_UiParticleFrame(benchmark::State& state) {
  const bool moving = state.range(0) == 1;
  engine::World world;
  auto* camera = engine::Node::Create(world, "Camera")->AddComponent<engine::Camera>();
  engine::Node* canvas_node = engine::Node::Create(world, "Canvas");
  canvas_node->GetTransform().MakeRect();
  canvas_node->AddComponent<engine::Canvas>()->SetWorldCamera(camera);
  std::vector<shell::UiParticle*> elements;
  for (int e = 0; e < kElements; ++e) {
    engine::Node* node = engine::Node::Create(world, "fx", canvas_node);
    node->GetTransform().MakeRect();
    node->GetTransform().SetLocalPosition({static_cast<float>(e) * 10, 0, 0.01f});
    auto* ps = node->AddComponent<engine::ParticleSystem>();
    ps->Stop();
    ps->main.max_particles = kParticles;
    ps->main.simulation_space = moving ? engine::SimulationSpace::World : engine::SimulationSpace::Local;
    ps->main.scaling_mode = engine::ScalingMode::Hierarchy;
    auto particles = MakeParticles(e);
    ps->SetParticles(particles, kParticles);
    node->AddComponent<engine::ParticleSystemRenderer>();
    auto* ui = node->AddComponent<shell::UiParticle>();
    ui->setScale(2);
    elements.push_back(ui);
  }
  world.Tick();  // lays the canvas out
  float step = 1;
  auto frame = [&] {
    if (moving) {
      for (auto* ui : elements) {
        engine::Transform& t = ui->GetNode()->GetTransform();
        t.SetLocalPosition(t.LocalPosition() + engine::Vec3{step, 0, 0});
      }
      step = -step;
    }
    shell::UiParticle::updateMeshes();
  };
  for (int i = 0; i < 10; ++i) frame();  // warm: meshes and buffers at their size
  long before = bench_support::AllocationCount();
  for (auto _ : state) {
    frame();
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(bench_support::AllocationCount() - before) /
                                       static_cast<double>(state.iterations());
  size_t vertices = 0;
  for (auto* ui : elements) vertices += ui->GetCanvasRenderer().GetMesh()->VertexCount();
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetItemsProcessed(state.iterations() * kElements * kParticles);
}
BENCHMARK(BM_UiParticleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: the same particles, each centre through one matrix and out as a camera-facing
// quad (its colour converted per particle, as a loop that knows nothing of runs of equal colours).
void BM_PlainQuadLoop(benchmark::State& state) {
  std::vector<engine::Particle> particles;
  for (int e = 0; e < kElements; ++e) {
    auto part = MakeParticles(e);
    particles.insert(particles.end(), part.begin(), part.end());
  }
  const engine::Mat4 m = engine::Mat4::Scale({2, 2, 2}) * engine::Mat4::Translate({-5, 0, 0});
  const engine::Vec3 right{1, 0, 0}, up{0, 1, 0};
  // Sized once; every frame writes each slot in place (no growth checks in the loop).
  std::vector<engine::Vec3> positions(particles.size() * 4);
  std::vector<engine::Color32> colors(particles.size() * 4);
  std::vector<engine::Vec2> uvs(particles.size() * 4);
  std::vector<uint32_t> indices(particles.size() * 6);
  const auto& mm = m.m;
  auto apply = [&mm](engine::Vec3 v) {
    return engine::Vec3{mm[0] * v.x + mm[1] * v.y + mm[2] * v.z + mm[3],
                        mm[4] * v.x + mm[5] * v.y + mm[6] * v.z + mm[7],
                        mm[8] * v.x + mm[9] * v.y + mm[10] * v.z + mm[11]};
  };
  long before = bench_support::AllocationCount();
  for (auto _ : state) {
    for (size_t q = 0; q < particles.size(); ++q) {
      const engine::Particle& p = particles[q];
      engine::Vec3 c = apply(p.position);
      engine::Vec3 r = right * (p.start_size * m(0, 0) * 0.5f), u = up * (p.start_size * m(1, 1) * 0.5f);
      engine::Color32 color = engine::Color32::From(p.start_color);
      size_t v = q * 4;
      positions[v] = c - r - u;
      positions[v + 1] = c - r + u;
      positions[v + 2] = c + r + u;
      positions[v + 3] = c + r - u;
      const engine::Vec2 corner_uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (int i = 0; i < 4; ++i) {
        colors[v + i] = color;
        uvs[v + i] = corner_uvs[i];
      }
      auto base = static_cast<uint32_t>(v);
      uint32_t* out = &indices[q * 6];
      out[0] = base;
      out[1] = base + 1;
      out[2] = base + 2;
      out[3] = base + 2;
      out[4] = base + 3;
      out[5] = base;
    }
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(indices.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(bench_support::AllocationCount() - before) /
                                       static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(positions.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
}
BENCHMARK(BM_PlainQuadLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
