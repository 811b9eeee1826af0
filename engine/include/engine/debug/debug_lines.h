#pragma once
// Editor lines (a World service): what components draw for the level designer, recorded instead
// of drawn. The scene view is redrawn on request: RedrawSceneView clears the recorded lines and
// calls every drawer whose owner still lives, in the order added. Headless nothing redraws by
// itself; tools and tests ask for it. Frame-loop thread only.

#include <functional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class World;

struct DebugLine {
  Vec3 from;
  Vec3 to;
  Color color;
};

class DebugLines {
 public:
  explicit DebugLines(World& world);

  void DrawLine(Vec3 from, Vec3 to, Color color);
  const std::vector<DebugLine>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

  void AddSceneViewDrawer(const Ref<Object>& owner, std::function<void()> draw);
  void RedrawSceneView();

 private:
  struct Drawer {
    Ref<Object> owner;
    std::function<void()> draw;
  };
  std::vector<DebugLine> lines_;
  std::vector<Drawer> drawers_;
};

}  // namespace engine
