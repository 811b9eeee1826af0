#pragma once
// A patrol path on the city map with the settings of the walker that belongs to it. Nothing here
// reads the settings at run time: the scripts do. In the editor's scene view (DebugLines) it
// draws its collider's first path as a closed polygon. Frame-loop thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/transform.h"
#include "engine/physics2d/polygon_collider_2d.h"

namespace shell::Scripts::CityWaypoint {

class WaypointNav2D : public engine::Component {
 public:
  engine::Ref<engine::PolygonCollider2D> polygonCollider2D;
  bool bShowGizmos = false;
  std::string strSpriAniName = "Zombie";
  float spriAniScale = 100;
  float spriAniSpeed = 50;
  int32_t selectIndex = -1;
  bool bNotMoved = false;
  int32_t spriIdleDepth = 0;
  std::vector<int32_t> arrDepth = std::vector<int32_t>(100, 0);
  std::vector<int32_t> arrTileId = std::vector<int32_t>(100, 0);
  bool bAddEffect = false;
  std::string strEffectName;
  std::vector<engine::Vec2> vecEffectProp{{0, 0}, {1, 1}};
  bool bAddFollow = false;
  std::string strFollowName;
  std::vector<int32_t> arrFollowVisible = std::vector<int32_t>(100, 0);
  engine::Color m_colorSelected = engine::Color::White();

  const std::vector<engine::Vec2>& arrWaypoint() const { return m_arrWaypoint; }
  void setArrWaypoint(std::vector<engine::Vec2> points) { m_arrWaypoint = std::move(points); }

  // Replaces each point, in place, by its world position taken in `trans`'s local coordinates
  // (z 0 in, z dropped out) and returns the same array.
  static std::vector<engine::Vec2>& transformPoints(std::vector<engine::Vec2>& points, const engine::Transform& trans);
  // Lines i -> (i + 1) mod n at z 100; the one from selectIndex in m_colorSelected, the rest red.
  void debugDrawPolygon(const std::vector<engine::Vec2>& points) const;
  // The scene view's drawing: the collider's first path, when bShowGizmos is set.
  void OnDrawGizmos() const;

 protected:
  void OnCreate() override;

 private:
  std::vector<engine::Vec2> m_arrWaypoint;
};

}  // namespace shell::Scripts::CityWaypoint
