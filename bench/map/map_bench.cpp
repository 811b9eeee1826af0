// A frame with 1,000 walkers animating and moving, against a plain loop that steps the same
// 1,000 positions along the same paths (same easing) and picks a frame for each. Both report
// heap allocations per frame once warm (counted by bench_allocation_count).

#include <benchmark/benchmark.h>

#include "bench_support/allocation_count.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"
#include "shell/map_movement/zombie_nav.h"

namespace {

using shell::Scripts::Sprite2dAnimator::SpriteAnimation;

constexpr int kWalkers = 1000;
constexpr double kDt = 1.0 / 60;
const char* const kDirections[] = {"Animation_Left", "Animation_Up", "Animation_Down", "Animation_UpLeft",
                                   "Animation_DownLeft"};

std::shared_ptr<SpriteAnimation> Animation(const std::string& name) {
  auto a = std::make_shared<SpriteAnimation>();
  a->setAnimationName(name);
  a->setFps(12);
  for (int i = 0; i < 6; ++i) a->frames.push_back(std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{name + std::to_string(i)}));
  a->framesDuration.assign(6, 1);
  return a;
}

// Walker i's loop: a rectangle of its own size somewhere on the map.
std::vector<std::vector<double>> PathOf(int i) {
  double x = (i % 40) * 30.0 - 600, y = (i / 40) * 30.0 - 400, w = 40 + i % 7 * 10, h = 30 + i % 5 * 10;
  return {{x, y, 0, 0, 1}, {x + w, y, 0, 0, 1}, {x + w, y + h, 0, 0, 1}, {x, y + h, 0, 0, 1}};
}

// 1,000 walkers on their loops, warm: every walker has been round its loop (at most 6.8 s) twice,
// so the second time round nothing is made or wired any more and every shortcut is taken.
struct WalkerWorld {
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  engine::World world{{clock}};
  std::vector<shell::ZombieNav*> walkers;

  WalkerWorld() {
    world.Service<engine::Random>().Seed(1);
    std::vector<std::shared_ptr<SpriteAnimation>> body, follower;
    for (const char* d : kDirections) {
      body.push_back(Animation(d));
      follower.push_back(Animation(d));
    }
    for (int i = 0; i < kWalkers; ++i) {
      engine::Node* node = engine::Node::Create(world, "walker_" + std::to_string(i % 9) + "_b");
      auto* nav = node->AddComponent<shell::ZombieNav>();
      for (auto& a : body) nav->setSpriAnimations(a);
      for (auto& a : follower) nav->setSpriFollowAnimations(a);
      nav->setWaypoints(PathOf(i));
      nav->show();
      walkers.push_back(nav);
    }
    for (int i = 0; i < 900; ++i) Frame();
  }
  void Frame() {
    clock->Advance(kDt);
    world.Tick();
  }
};

void BM_WalkersFrame(benchmark::State& state) {
  WalkerWorld w;
  long before = bench_support::AllocationCount();
  for (auto _ : state) w.Frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench_support::AllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkersFrame)->Unit(benchmark::kMicrosecond);

// Less than a frame of these walkers must visit, without the frame loop: for each walker, through
// the handles the engine uses, its node (a new local position) and its body animator (one of its
// fields written). The memory the objects occupy, not the work, sets this cost.
void BM_WalkersMemoryFloor(benchmark::State& state) {
  WalkerWorld w;
  struct Visit {
    engine::Ref<engine::Node> node;
    engine::Ref<shell::ZombieNav::SpriteAnimator> body;
  };
  std::vector<Visit> visits;
  for (shell::ZombieNav* nav : w.walkers) visits.push_back({nav->GetNode(), nav->m_spriAnimator});
  float k = 0;
  for (auto _ : state) {
    k += 1e-3f;
    for (Visit& v : visits) {
      if (engine::Node* n = v.node.Get()) n->GetTransform().SetLocalPosition({k, k, 0});
      if (auto* a = v.body.Get()) a->m_loopTimer += static_cast<float>(kDt);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkersMemoryFloor)->Unit(benchmark::kMicrosecond);

// The same work without components: positions stepped along their segments with the same
// ease-out curve, a frame picked per walker at 12 ticks per second.
void BM_PlainLoop(benchmark::State& state) {
  struct Walker {
    std::vector<engine::Vec2> path;
    int segment = 0;
    double t = 0, duration = 0, anim_time = 0;
    engine::Vec2 position;
    const engine::SpriteFrame* frame = nullptr;
    int direction = 0;
  };
  std::vector<std::shared_ptr<SpriteAnimation>> body;
  for (const char* d : kDirections) body.push_back(Animation(d));
  std::vector<Walker> walkers(kWalkers);
  auto start_segment = [](Walker& w) {
    engine::Vec2 a = w.path[static_cast<size_t>(w.segment)];
    engine::Vec2 b = w.path[static_cast<size_t>(w.segment + 1) % w.path.size()];
    engine::Vec2 d = b - a;
    w.duration = d.Length() / 50.0;
    w.t = 0;
    w.direction = d.y == 0 ? 0 : d.x == 0 ? (d.y > 0 ? 1 : 2) : (d.y > 0 ? 3 : 4);
  };
  for (int i = 0; i < kWalkers; ++i) {
    for (const auto& p : PathOf(i)) walkers[static_cast<size_t>(i)].path.push_back({float(p[0]), float(p[1])});
    start_segment(walkers[static_cast<size_t>(i)]);
  }
  long before = bench_support::AllocationCount();
  for (auto _ : state) {
    for (auto& w : walkers) {
      w.t += kDt;
      if (w.t >= w.duration) {
        w.segment = (w.segment + 1) % static_cast<int>(w.path.size());
        start_segment(w);
      }
      engine::Vec2 a = w.path[static_cast<size_t>(w.segment)];
      engine::Vec2 b = w.path[static_cast<size_t>(w.segment + 1) % w.path.size()];
      float k = engine::Evaluate(engine::Ease::OutQuad, static_cast<float>(w.t / w.duration));
      w.position = engine::Vec2::Lerp(a, b, k);
      w.anim_time += kDt;
      const auto& anim = *body[static_cast<size_t>(w.direction)];
      w.frame = anim.frames[static_cast<size_t>(w.anim_time * anim.FPS()) % anim.frames.size()].get();
    }
    benchmark::DoNotOptimize(walkers.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench_support::AllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
