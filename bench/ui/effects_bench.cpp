// A 2,000-character label with a bold effect (Strength 2: the stream grows to four times its
// 12,000 vertices) rebuilt, beside a plain loop that writes the same 48,000 vertices into a
// buffer it reuses; and one frame of a 50-item carousel in a settle tween.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/skeleton_graphic.h"
#include "engine/ui/text.h"
#include "shell/ui/bold_text_effect.h"
#include "shell/ui/carousel_view.h"
#include "shell/ui/my_enhance_item.h"

namespace {

constexpr int kCharacters = 2000;

void BM_BoldLabelRebuild(benchmark::State& state) {
  engine::World world;
  engine::Node* node = engine::Node::Create(world, "label");
  node->GetTransform().SetSizeDelta({4000, 4000});
  auto* text = node->AddComponent<engine::Text>();
  std::string line(100, 'x');
  std::string content;
  for (int i = 0; i < kCharacters / 100; ++i) content += line + (i + 1 < kCharacters / 100 ? "\n" : "");
  text->SetText(content);
  node->AddComponent<shell::BoldTextEffect>();
  size_t count = 0;
  for (auto _ : state) {
    auto mesh = text->BuildMesh();
    count = mesh.size();
    benchmark::DoNotOptimize(mesh.data());
  }
  state.counters["vertices"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_BoldLabelRebuild);

// The reference: the same vertex count written into one buffer kept across iterations.
void BM_PlainVertexLoop(benchmark::State& state) {
  const size_t count = static_cast<size_t>(kCharacters) * 6 * 4;
  std::vector<engine::UiVertex> buffer;
  buffer.reserve(count);
  float x = 0;
  for (auto _ : state) {
    buffer.clear();
    for (size_t i = 0; i < count; ++i)
      buffer.push_back({{x + static_cast<float>(i), 1}, engine::Color::White(), {}});
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    x += 1;
  }
  state.counters["vertices"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_PlainVertexLoop);

// One frame of a 50-item carousel while a settle tween runs (every item placed, depth set, looks).
void BM_CarouselFrame50(benchmark::State& state) {
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world({clock});
  engine::Node* view_node = engine::Node::Create(world, "view");
  auto* view = view_node->AddComponent<shell::CarouselView>();
  for (int i = 0; i < 50; ++i) {
    engine::Node* item = engine::Node::Create(world, "item" + std::to_string(i), view_node);
    engine::Node* hero = engine::Node::Create(world, std::to_string(i), item);
    engine::Node::Create(world, "body", hero)->AddComponent<engine::SkeletonGraphic>();
    view->listItems.push_back(item->AddComponent<shell::MyEnhanceItem>());
  }
  view->positionCurve = engine::AnimationCurve({{0, -0.5f, 1, 1}, {1, 0.5f, 1, 1}});
  view->scaleCurve = engine::AnimationCurve({{0, 0.6f, 0, 0}, {0.5f, 1, 0, 0}, {1, 0.6f, 0, 0}});
  view->lerpDuration = 1e9f;  // the tween never ends: every frame places every item
  view->StartView();
  view->RotateToLeft(true);
  for (auto _ : state) {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
}
BENCHMARK(BM_CarouselFrame50);

}  // namespace
