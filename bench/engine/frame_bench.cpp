#include <benchmark/benchmark.h>

#include "engine/core/component.h"
#include "engine/core/world.h"

namespace {

class Idle : public engine::Component {
 protected:
  void OnUpdate() override { ++ticks_; }
  int ticks_ = 0;
};

// One frame of a world holding 10,000 components with an (almost) empty update.
void BM_IdleFrame10kComponents(benchmark::State& state) {
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world({clock});
  for (int n = 0; n < 100; ++n) {
    engine::Node* node = engine::Node::Create(world, "n" + std::to_string(n));
    for (int c = 0; c < 100; ++c) node->AddComponent<Idle>();
  }
  world.Tick();
  for (auto _ : state) {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IdleFrame10kComponents);

engine::Task Looping(int& counter) {
  for (;;) {
    co_await engine::NextFrame{};
    ++counter;
  }
}

// Cost of resuming one waiting frame task per frame (the frame itself is empty).
void BM_FrameTaskResume(benchmark::State& state) {
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world({clock});
  auto* owner = engine::Node::Create(world, "owner")->AddComponent<Idle>();
  int counter = 0;
  const int tasks = static_cast<int>(state.range(0));
  for (int i = 0; i < tasks; ++i) owner->StartTask(Looping(counter));
  for (auto _ : state) {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
  state.SetItemsProcessed(state.iterations() * tasks);
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_FrameTaskResume)->Arg(1)->Arg(1000);

}  // namespace
