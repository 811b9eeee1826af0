/*
 * Checks the path component's default values, the lines it draws for a polygon, and its drawing of
 * a collider's path in the scene view. The fixture puts the component on a node of its own. The
 * tests then read back what it left in the world's shared DebugLines service, so a test that draws
 * twice either clears the lines or redraws the scene view in between.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/debug/debug_lines.h"
#include "map_test_support.h"
#include "shell/map_movement/waypoint_nav_2d.h"

namespace shell::Scripts::CityWaypoint {
namespace {

class WaypointNav2DTest : public map_testing::MapWorld {
 protected:
  engine::Node* node_ = engine::Node::Create(world_, "path");
  WaypointNav2D* nav_ = node_->AddComponent<WaypointNav2D>();
  engine::DebugLines& lines_ = world_.Service<engine::DebugLines>();
};

TEST_F(WaypointNav2DTest, FreshComponentHoldsItsDefaults) {
  EXPECT_EQ(nav_->strSpriAniName, "Zombie");
  EXPECT_EQ(nav_->spriAniScale, 100);
  EXPECT_EQ(nav_->spriAniSpeed, 50);
  EXPECT_EQ(nav_->selectIndex, -1);
  for (const auto* arr : {&nav_->arrDepth, &nav_->arrTileId, &nav_->arrFollowVisible})
    EXPECT_EQ(*arr, std::vector<int32_t>(100, 0));
  EXPECT_EQ(nav_->vecEffectProp, (std::vector<engine::Vec2>{{0, 0}, {1, 1}}));
  EXPECT_FALSE(nav_->bShowGizmos);
  EXPECT_EQ(nav_->polygonCollider2D, nullptr);
}

TEST_F(WaypointNav2DTest, ClosedPolygonWithTheSelectedSegmentInItsColour) {
  const engine::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  nav_->m_colorSelected = blue;
  nav_->selectIndex = 1;
  // Three points give three lines, the last one closing back to the first. selectIndex 1 picks the
  // line from point 1 to point 2, so only that one is blue.
  nav_->debugDrawPolygon({{0, 0}, {1, 0}, {1, 1}});
  const std::vector<engine::DebugLine> expected = {
      {{0, 0, 100}, {1, 0, 100}, red}, {{1, 0, 100}, {1, 1, 100}, blue}, {{1, 1, 100}, {0, 0, 100}, red}};
  ASSERT_EQ(lines_.Lines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines_.Lines()[i].from, expected[i].from) << i;
    EXPECT_EQ(lines_.Lines()[i].to, expected[i].to) << i;
    EXPECT_EQ(lines_.Lines()[i].color, expected[i].color) << i;
  }
  lines_.Clear();
  nav_->debugDrawPolygon({});
  EXPECT_TRUE(lines_.Lines().empty());
}

TEST_F(WaypointNav2DTest, TransformPointsInPlaceAndSceneViewDrawsTheCollidersPath) {
  engine::Node* holder = engine::Node::Create(world_, "collider");
  holder->GetTransform().SetLocalPosition({10, 5, 3});
  std::vector<engine::Vec2> points{{1, 1}, {0, 0}};
  // The caller's own vector is changed and returned by reference: with the holder at (10, 5), the
  // point (1, 1) becomes (11, 6).
  auto& same = WaypointNav2D::transformPoints(points, holder->GetTransform());
  EXPECT_EQ(&same, &points);
  EXPECT_EQ(points, (std::vector<engine::Vec2>{{11, 6}, {10, 5}}));

  auto* collider = holder->AddComponent<engine::PolygonCollider2D>();
  collider->SetPath(0, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  nav_->polygonCollider2D = collider;
  lines_.RedrawSceneView();
  EXPECT_TRUE(lines_.Lines().empty());  // gizmos off
  nav_->bShowGizmos = true;
  lines_.RedrawSceneView();
  ASSERT_EQ(lines_.Lines().size(), 4u);
  EXPECT_EQ(lines_.Lines()[0].from, (engine::Vec3{10, 5, 100}));
  EXPECT_EQ(lines_.Lines()[3].to, (engine::Vec3{10, 5, 100}));
  // The collider sits on another node and survives, so the empty result comes from the component
  // being gone.
  engine::Object::Destroy(node_);
  world_.Tick();
  lines_.RedrawSceneView();
  EXPECT_TRUE(lines_.Lines().empty());
}

}  // namespace
}  // namespace shell::Scripts::CityWaypoint
