#include "engine/debug/debug_lines.h"

namespace engine {

DebugLines::DebugLines(World&) {}

void DebugLines::DrawLine(Vec3 from, Vec3 to, Color color) { lines_.push_back({from, to, color}); }

void DebugLines::AddSceneViewDrawer(const Ref<Object>& owner, std::function<void()> draw) {
  drawers_.push_back({owner, std::move(draw)});
}

void DebugLines::RedrawSceneView() {
  lines_.clear();
  std::erase_if(drawers_, [](const Drawer& d) { return !d.owner; });
  // By index over the drawers there were: a drawer may add another, which draws next time.
  for (size_t i = 0, n = drawers_.size(); i < n; ++i)
    if (drawers_[i].owner) drawers_[i].draw();
}

}  // namespace engine
