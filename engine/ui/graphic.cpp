#include "engine/ui/graphic.h"

#include <algorithm>

#include "engine/core/node.h"

namespace engine {

bool Graphic::ContainsScreenPoint(Vec2 point) const {
  Node* node = GetNode();
  if (!node || !node->GetTransform().IsRect()) return false;
  auto corners = node->GetTransform().WorldCorners();
  float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
  for (const Vec3& c : corners) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  return point.x >= min_x && point.x <= max_x && point.y >= min_y && point.y <= max_y;
}

}  // namespace engine
