/*
 * Draws a polygon collider's first path into the engine's debug lines as a closed outline in world
 * space. A drawer registered at creation copies the path, moves it through the collider node's
 * transform and draws it edge by edge.
 */
#include "shell/map_movement/waypoint_nav_2d.h"

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/debug/debug_lines.h"

namespace shell::Scripts::CityWaypoint {

void WaypointNav2D::OnCreate() {
  // Editor drawing only; headless the scene view is redrawn when a tool asks DebugLines.
  engine::Ref<WaypointNav2D> self(this);
  GetWorld().Service<engine::DebugLines>().AddSceneViewDrawer(engine::Ref<engine::Object>(this), [self] {
    if (WaypointNav2D* nav = self.Get()) nav->OnDrawGizmos();
  });
}

// Overwrites the points it is given and returns the same vector, so OnDrawGizmos passes its own
// copy of the path.
std::vector<engine::Vec2>& WaypointNav2D::transformPoints(std::vector<engine::Vec2>& points,
                                                          const engine::Transform& trans) {
  engine::Mat4 m = trans.LocalToWorldMatrix();
  for (auto& p : points) {
    engine::Vec3 w = m.MultiplyPoint3x4({p.x, p.y, 0});
    p = {w.x, w.y};
  }
  return points;
}

void WaypointNav2D::debugDrawPolygon(const std::vector<engine::Vec2>& points) const {
  auto& lines = GetWorld().Service<engine::DebugLines>();
  const engine::Color red{1, 0, 0, 1};
  const size_t n = points.size();
  // The modulo closes the outline: with four points the last edge joins 3 to 0. Edge i starts at
  // point i, which is what selectIndex counts.
  for (size_t i = 0; i < n; ++i) {
    const engine::Vec2 a = points[i], b = points[(i + 1) % n];
    lines.DrawLine({a.x, a.y, 100}, {b.x, b.y, 100},
                   static_cast<int64_t>(i) == selectIndex ? m_colorSelected : red);
  }
}

void WaypointNav2D::OnDrawGizmos() const {
  if (!bShowGizmos) return;
  engine::PolygonCollider2D* collider = polygonCollider2D.Get();
  if (!collider || !collider->GetNode()) return;
  std::vector<engine::Vec2> points = collider->GetPath(0);
  debugDrawPolygon(transformPoints(points, collider->GetNode()->GetTransform()));
}

}  // namespace shell::Scripts::CityWaypoint
