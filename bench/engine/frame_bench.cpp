// Idle frames: the frame loop's own cost per component, beside a bare loop that makes the same two
// virtual calls per object (update, late update) over objects of the same size. The figure is
// nanoseconds per component and frame; it should stay flat as the world grows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/world.h"

namespace {

class Idle : public engine::Component {
 protected:
  void OnUpdate() override { ++ticks_; }
  int ticks_ = 0;
};

constexpr int kComponentsPerNode = 100;

void PerComponent(benchmark::State& state, int64_t components) {
  state.counters["ns_per_component"] = benchmark::Counter(
      static_cast<double>(state.iterations() * components) / 1e9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * components);
}

// One frame of a world holding this many components with an (almost) empty update.
void BM_IdleFrame(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world({clock});
  for (int n = 0; n < components / kComponentsPerNode; ++n) {
    engine::Node* node = engine::Node::Create(world, "n" + std::to_string(n));
    for (int c = 0; c < kComponentsPerNode; ++c) node->AddComponent<Idle>();
  }
  world.Tick();
  for (auto _ : state) {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
  PerComponent(state, components);
}
BENCHMARK(BM_IdleFrame)->Arg(10'000)->Arg(100'000);

}  // namespace

// The floor: objects as large as an Idle component, allocated one by one, and two passes of
// virtual calls over them per frame. Outside the anonymous namespace, so that the compiler cannot
// prove the late pass empty and drop it (the engine's walk cannot either).
namespace frame_bench {
class BareObject {
 public:
  virtual ~BareObject() = default;
  virtual void Update() { ++ticks_; }
  virtual void LateUpdate() {}

 private:
  int ticks_ = 0;
  char payload_[sizeof(Idle) - sizeof(void*) - sizeof(int)] = {};
};
static_assert(sizeof(BareObject) == sizeof(Idle));
}  // namespace frame_bench

namespace {
using frame_bench::BareObject;

void BM_IdleFrameReferenceLoop(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<BareObject>> objects;
  for (int i = 0; i < components; ++i) objects.push_back(std::make_unique<BareObject>());
  for (auto _ : state) {
    for (auto& object : objects) object->Update();
    for (auto& object : objects) object->LateUpdate();
    benchmark::ClobberMemory();
  }
  PerComponent(state, components);
}
BENCHMARK(BM_IdleFrameReferenceLoop)->Arg(10'000)->Arg(100'000);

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
