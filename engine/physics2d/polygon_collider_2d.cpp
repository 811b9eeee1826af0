/*
 * Keeps a collider's outline as a list of point paths, where bad indices are ignored or read as
 * empty.
 */
#include "engine/physics2d/polygon_collider_2d.h"

namespace engine {

void PolygonCollider2D::SetPathCount(int count) { paths_.resize(count > 0 ? static_cast<size_t>(count) : 0); }

// The returned reference to a stored path does not survive a resize of the list.
const std::vector<Vec2>& PolygonCollider2D::GetPath(int index) const {
  static const std::vector<Vec2> kEmpty;
  return index >= 0 && static_cast<size_t>(index) < paths_.size() ? paths_[static_cast<size_t>(index)] : kEmpty;
}

// An index past the end grows the list, leaving empty paths between.
void PolygonCollider2D::SetPath(int index, std::vector<Vec2> points) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= paths_.size()) paths_.resize(static_cast<size_t>(index) + 1);
  paths_[static_cast<size_t>(index)] = std::move(points);
}

std::vector<Vec2> PolygonCollider2D::Points() const {
  std::vector<Vec2> all;
  for (const auto& p : paths_) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace engine
