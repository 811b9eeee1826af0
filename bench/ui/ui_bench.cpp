// A press and a release on a canvas of 1,000 image nodes, hit-tested and delivered by the event
// system in a frame (the figure: ns_per_pair), beside a plain loop that hit-tests the same 1,000 screen rectangles for the
// same two points (topmost first, scanning all of them: the target is the bottom-most node). The
// idle frame of the same canvas shows what the frame itself costs.
//
// `bench_ui --snapshot=FILE.png` also draws that canvas (default: bench_ui_canvas.png here).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_geometry.h"
#include "engine/ui/ui_snapshot.h"

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr float kCellW = 25;
constexpr float kCellH = 40;
const engine::Vec2 kTarget{kCellW * 0.5f, kCellH * 0.5f};  // inside node 0, the bottom-most

struct Canvas1000 {
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  engine::World world{engine::WorldOptions{clock}};
  int clicks = 0;

  Canvas1000() {
    world.Service<engine::Screen>().SetSize(1000, 1000);
    engine::Node* root = engine::Node::Create(world, "Canvas");
    root->GetTransform().SetPivot({0, 0});
    root->GetTransform().SetSizeDelta({1000, 1000});
    root->AddComponent<engine::Canvas>();
    engine::Node::Create(world, "EventSystem", root)->AddComponent<engine::EventSystem>();
    for (int i = 0; i < kColumns * kRows; ++i) {
      engine::Node* n = engine::Node::Create(world, "cell" + std::to_string(i), root);
      engine::Transform& t = n->GetTransform();
      t.SetAnchorMin({0, 0});
      t.SetAnchorMax({0, 0});
      t.SetPivot({0, 0});
      t.SetSizeDelta({kCellW - 2, kCellH - 2});
      t.SetAnchoredPosition({(i % kColumns) * kCellW, static_cast<float>(i / kColumns) * kCellH});
      auto* image = n->AddComponent<engine::Image>();
      image->SetColor({0.2f + 0.6f * (i % kColumns) / kColumns, 0.3f, 0.2f + 0.6f * (i / kColumns) / kRows, 1});
      if (i == 0) n->AddComponent<engine::Button>()->OnClick().AddListener([this] { ++clicks; });
    }
    Tick();
  }
  void Tick() {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
};

// range(0) press-and-release pairs per frame: with one, the figure carries a whole frame of the
// canvas; with 16 the frame is shared and the figure is mostly the hit tests and the delivery.
void BM_PressReleaseOn1000NodeCanvas(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  const int pairs = static_cast<int>(state.range(0));
  Canvas1000 c;
  auto& input = c.world.Service<engine::UiInput>();
  for (auto _ : state) {
    for (int i = 0; i < pairs; ++i) {
      input.PointerDown(kTarget);
      input.PointerUp(kTarget);
    }
    c.Tick();
  }
  if (c.clicks != static_cast<int>(state.iterations()) * pairs) state.SkipWithError("a click was not delivered");
  state.SetItemsProcessed(state.iterations() * pairs);
  state.counters["ns_per_pair"] = benchmark::Counter(static_cast<double>(state.iterations() * pairs) / 1e9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PressReleaseOn1000NodeCanvas)->Arg(1)->Arg(16);

void BM_IdleFrameOn1000NodeCanvas(benchmark::State& state) {
  Canvas1000 c;
  for (auto _ : state) c.Tick();
}
BENCHMARK(BM_IdleFrameOn1000NodeCanvas);

// The canvas's image rectangles in drawing order, and the plain topmost-first test over them.
std::vector<engine::Rect> ScreenRects(Canvas1000& c) {
  std::vector<engine::Rect> rects;
  engine::Node* root = engine::Node::FindActive(c.world, "Canvas");
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (root->Child(i)->GetComponent<engine::Image>()) rects.push_back(engine::ScreenRectOf(*root->Child(i)));
  return rects;
}

int PlainHit(const std::vector<engine::Rect>& rects, engine::Vec2 p) {
  for (int i = static_cast<int>(rects.size()) - 1; i >= 0; --i) {
    const engine::Rect& r = rects[i];
    if (p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height) return i;
  }
  return -1;
}

// The reference: the same rectangles, tested topmost first for both points.
void BM_PlainHitTestLoop1000(benchmark::State& state) {
  Canvas1000 c;
  std::vector<engine::Rect> rects = ScreenRects(c);
  engine::Vec2 point = kTarget;
  for (auto _ : state) {
    benchmark::DoNotOptimize(point);
    int down = PlainHit(rects, point);
    int up = PlainHit(rects, point);
    benchmark::DoNotOptimize(down);
    benchmark::DoNotOptimize(up);
  }
  if (PlainHit(rects, kTarget) != 0) state.SkipWithError("the target is not the bottom-most rectangle");
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_pair"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainHitTestLoop1000);

// The event system's own hit test for the same two points, without delivery: what the figure
// above spends beyond its scans is the delivery.
void BM_EventSystemRaycastPair1000(benchmark::State& state) {
  Canvas1000 c;
  engine::EventSystem* es = engine::EventSystem::Current(c.world);
  engine::Vec2 point = kTarget;
  for (auto _ : state) {
    benchmark::DoNotOptimize(point);
    engine::Graphic* down = es->Raycast(point);
    engine::Graphic* up = es->Raycast(point);
    benchmark::DoNotOptimize(down);
    benchmark::DoNotOptimize(up);
  }
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventSystemRaycastPair1000);

// Both in one loop, alternating (16 pairs through the event system in a frame, then 16 pairs
// through the plain loop), so that a loaded machine slows both alike: `ratio` is the goal figure.
void BM_PressReleaseAgainstPlainLoop(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  constexpr int kPairs = 16;
  Canvas1000 c;
  std::vector<engine::Rect> rects = ScreenRects(c);
  auto& input = c.world.Service<engine::UiInput>();
  using Clock = std::chrono::steady_clock;
  Clock::duration delivered{}, plain{};
  engine::Vec2 point = kTarget;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      input.PointerDown(kTarget);
      input.PointerUp(kTarget);
    }
    c.Tick();
    auto t1 = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      benchmark::DoNotOptimize(point);
      int down = PlainHit(rects, point);
      int up = PlainHit(rects, point);
      benchmark::DoNotOptimize(down);
      benchmark::DoNotOptimize(up);
    }
    auto t2 = Clock::now();
    delivered += t1 - t0;
    plain += t2 - t1;
  }
  if (c.clicks != static_cast<int>(state.iterations()) * kPairs) state.SkipWithError("a click was not delivered");
  double pairs = static_cast<double>(state.iterations()) * kPairs;
  state.counters["delivered_ns_per_pair"] = std::chrono::duration<double, std::nano>(delivered).count() / pairs;
  state.counters["plain_ns_per_pair"] = std::chrono::duration<double, std::nano>(plain).count() / pairs;
  state.counters["ratio"] = std::chrono::duration<double>(delivered).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_PressReleaseAgainstPlainLoop);

}  // namespace

int main(int argc, char** argv) {
  std::string snapshot = "bench_ui_canvas.png";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--snapshot=", 11) == 0)
      snapshot = argv[i] + 11;
    else
      rest.push_back(argv[i]);
  }
  {
    Canvas1000 c;
    std::string error = engine::WriteUiSnapshot(engine::WalkUi(c.world), 1000, 1000, snapshot);
    if (!error.empty()) {
      std::fprintf(stderr, "bench_ui: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "bench_ui: the 1,000-node canvas is drawn in %s\n", snapshot.c_str());
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
