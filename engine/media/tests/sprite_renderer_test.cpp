/*
 * Checks how a sprite renderer derives its bounds, how long it keeps sprites alive, and how
 * registered fields reach it and a polygon collider. The fixture gives each test a fresh world
 * with one node and one renderer. Ownership is observed through a weak pointer and by dropping the
 * test's own references, while field values go through the global registry by name.
 */
#include <gtest/gtest.h>

#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/sprite_renderer.h"
#include "engine/physics2d/polygon_collider_2d.h"

namespace engine {
namespace {

// The order of the members matters: the node is created in world_ and the renderer on node_, each
// by its initialiser.
class SpriteRendererTest : public ::testing::Test {
 protected:
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
  Node* node_ = Node::Create(world_, "unit");
  SpriteRenderer* renderer_ = node_->AddComponent<SpriteRenderer>();
};

// The sprite is 200 x 100 at 100 pixels per unit, so 2 x 1 units. With the pivot at the lower
// corner, the centre lies half a size from the node: 10 + 1 and 5 + 0.5. Flipping x moves it to 10
// - 1 = 9.
TEST_F(SpriteRendererTest, BoundsFollowSizePivotScaleAndFlip) {
  auto sprite = std::make_shared<SpriteFrame>(SpriteFrame{"s", {200, 100}, {0, 0}, 100});
  node_->GetTransform().SetLocalPosition({10, 5, 0});
  struct Case {
    const char* name;
    Vec3 scale;
    bool flip_x, flip_y;
    Vec3 center, size;
  } cases[] = {
      {"plain", {1, 1, 1}, false, false, {11, 5.5f, 0}, {2, 1, 0}},
      {"scaled", {2, 3, 1}, false, false, {12, 6.5f, 0}, {4, 3, 0}},
      {"mirrored scale", {-1, 1, 1}, false, false, {11, 5.5f, 0}, {2, 1, 0}},
      {"flip x", {1, 1, 1}, true, false, {9, 5.5f, 0}, {2, 1, 0}},
      {"flip both", {1, 1, 1}, true, true, {9, 4.5f, 0}, {2, 1, 0}},
  };
  renderer_->SetSprite(sprite);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_->GetTransform().SetLocalScale(c.scale);
    renderer_->SetFlipX(c.flip_x);
    renderer_->SetFlipY(c.flip_y);
    Bounds b = renderer_->GetBounds();
    EXPECT_EQ(b.center, c.center);
    EXPECT_EQ(b.size, c.size);
  }
  renderer_->SetSprite(nullptr);
  // Without a sprite the bounds collapse to a point at the node's position.
  EXPECT_EQ(renderer_->GetBounds(), (Bounds{{10, 5, 0}, {}}));
}

TEST_F(SpriteRendererTest, AFrameOfAListIsHeldWithTheList) {
  auto small = std::make_shared<SpriteFrame>(SpriteFrame{"small", {100, 100}, {0.5f, 0.5f}, 100});
  auto large = std::make_shared<SpriteFrame>(SpriteFrame{"large", {300, 100}, {0.5f, 0.5f}, 100});
  auto list = std::make_shared<const SpriteFrameList>(SpriteFrameList{small, large});
  // A weak pointer watches the list without keeping it alive.
  std::weak_ptr<const SpriteFrameList> held = list;
  renderer_->SetSpriteFrom(list, 1);
  list.reset();
  // From here only the renderer's hold on the list keeps the large frame alive.
  large.reset();
  ASSERT_NE(renderer_->GetSprite(), nullptr);
  EXPECT_EQ(renderer_->GetSprite()->name, "large");
  EXPECT_EQ(renderer_->GetBounds().size, (Vec3{3, 1, 0}));
  renderer_->SetSprite(small);  // a sprite set by itself replaces the list
  EXPECT_EQ(renderer_->GetSprite(), small);
  // Setting a single sprite releases the list, which had no other owner left.
  EXPECT_TRUE(held.expired());
  list = std::make_shared<const SpriteFrameList>(SpriteFrameList{small});
  renderer_->SetSpriteFrom(list, 0);
  // Clearing must also win over a list set just before, or the list's frame would still be
  // returned.
  renderer_->SetSprite(nullptr);
  EXPECT_EQ(renderer_->GetSprite(), nullptr);
}

TEST_F(SpriteRendererTest, SceneFieldsReachTheRendererAndCollider) {
  auto& registry = ComponentRegistry::Global();
  auto* type = registry.Find("SpriteRenderer");
  ASSERT_NE(type, nullptr);
  // The number arrives as a double and is stored as an integer.
  EXPECT_EQ(type->SetField(*renderer_, "sortingOrder", 6.0), "");
  EXPECT_EQ(type->SetField(*renderer_, "flipX", true), "");
  EXPECT_EQ(renderer_->SortingOrder(), 6);
  EXPECT_TRUE(renderer_->FlipX());

  auto* collider = node_->AddComponent<PolygonCollider2D>();
  // Six numbers are read as three x, y pairs and become path 0.
  EXPECT_EQ(registry.Find("PolygonCollider2D")->SetField(*collider, "points", std::vector<double>{0, 0, 1, 0, 1, 1}),
            "");
  EXPECT_EQ(collider->PathCount(), 1);
  EXPECT_EQ(collider->GetPath(0), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
  // Asking for a path beyond the count gives an empty one.
  EXPECT_TRUE(collider->GetPath(3).empty());
  // Setting path 2 while only path 0 exists also creates an empty path 1, so the count becomes 3
  // and the points total 3 + 0 + 1 = 4.
  collider->SetPath(2, {{5, 5}});
  EXPECT_EQ(collider->PathCount(), 3);
  EXPECT_EQ(collider->Points().size(), 4u);
}

}  // namespace
}  // namespace engine
