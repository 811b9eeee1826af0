#pragma once
// A 2D polygon collider: one or more closed paths of points in the node's local coordinates.
// Headless it holds the shape only (level data reads it); nothing collides.

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class PolygonCollider2D : public Component {
 public:
  int PathCount() const { return static_cast<int>(paths_.size()); }
  // Grows or shrinks the path list; new paths are empty.
  void SetPathCount(int count);
  // The points of path `index`; empty for an index out of range.
  const std::vector<Vec2>& GetPath(int index) const;
  // Sets path `index`, growing the path list when needed; a negative index does nothing.
  void SetPath(int index, std::vector<Vec2> points);
  // All points of every path, in order.
  std::vector<Vec2> Points() const;

 private:
  std::vector<std::vector<Vec2>> paths_{1};
};

}  // namespace engine
