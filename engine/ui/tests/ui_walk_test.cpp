// Sprite renderers in the UI walk and its dump: bounds, colour, flips, and their place among the
// canvases by sorting order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_snapshot.h"

namespace engine {
namespace {

std::shared_ptr<SpriteFrame> Frame(std::string name, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
  auto f = std::make_shared<SpriteFrame>();
  f->name = std::move(name);
  f->size = size;
  f->pivot = pivot;
  return f;
}

class UiWalkSpritesTest : public ::testing::Test {
 protected:
  SpriteRenderer* Sprite(const std::string& name, Node* parent, Vec3 at, int order,
                         std::shared_ptr<SpriteFrame> frame) {
    Node* node = Node::Create(world_, name, parent);
    node->GetTransform().SetLocalPosition(at);
    auto* r = node->AddComponent<SpriteRenderer>();
    r->SetSortingOrder(order);
    r->SetSprite(std::move(frame));
    return r;
  }
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
};

TEST_F(UiWalkSpritesTest, SpritesJoinTheCanvasesBySortingOrderWithTheirBoundsAndFlips) {
  // A tile canvas at order 5 between a walker at 6 and a shadow at 3.
  Node* tile = Node::Create(world_, "tile");
  auto* canvas = tile->AddComponent<Canvas>();
  canvas->SetSortingOrder(5);
  Node* image = Node::Create(world_, "roof", tile);
  image->GetTransform().SetSizeDelta({40, 40});
  image->AddComponent<Image>();

  Node* map = Node::Create(world_, "map");
  map->GetTransform().SetLocalPosition({100, 50, 0});
  // 32 x 64 pixels at 100 per unit, scaled by 100: 32 x 64 screen pixels; pivot at the feet.
  SpriteRenderer* body = Sprite("walker_2_a", map, {10, 20, 2}, 6, Frame("Left#1", {32, 64}, {0.5f, 0}));
  body->GetNode()->GetTransform().SetLocalScale({100, 100, 1});
  body->SetFlipX(true);
  body->SetColor({1, 0.5f, 0.25f, 1});
  SpriteRenderer* follower =
      Sprite("follow", body->GetNode(), {}, 6, Frame("follow Left#1", {32, 64}, {0.5f, 0}));
  Sprite("shadow", map, {0, 0, 0}, 3, Frame("shadow", {20, 10}))->SetFlipY(true);
  // Not drawn: switched off, without a sprite, on an inactive node.
  Sprite("off", map, {}, 9, Frame("off", {10, 10}))->SetEnabled(false);
  Sprite("empty", map, {}, 9, nullptr);
  Sprite("hidden", map, {}, 9, Frame("hidden", {10, 10}))->GetNode()->SetActive(false);

  std::vector<UiDrawItem> items = WalkUi(world_);
  std::vector<std::string> order;
  for (const auto& item : items) order.push_back(item.path + " " + item.kind);
  EXPECT_EQ(order, (std::vector<std::string>{"map/shadow SpriteRenderer", "tile/roof Image",
                                             "map/walker_2_a SpriteRenderer",
                                             "map/walker_2_a/follow SpriteRenderer"}));
  ASSERT_EQ(items.size(), 4u);
  const UiDrawItem& b = items[2];
  // Feet at (110, 70): the box rises from there; a flip mirrors about the pivot's column only.
  EXPECT_EQ(b.rect, (Rect{94, 70, 32, 64}));
  EXPECT_EQ(b.color, (Color{1, 0.5f, 0.25f, 1}));
  EXPECT_TRUE(b.flip_x);
  EXPECT_FALSE(b.flip_y);
  EXPECT_EQ(b.sorting_order, 6);
  EXPECT_EQ(items[3].rect, b.rect);
  EXPECT_FALSE(items[3].flip_x);
  EXPECT_TRUE(items[0].flip_y);
  EXPECT_NEAR(items[0].rect.width, 0.2f, 1e-6);
  (void)follower;

  std::string dump = UiDumpJson(items, 320, 240);
  EXPECT_NE(dump.find(R"({"path":"map/walker_2_a","kind":"SpriteRenderer","rect":[94.0,70.0,32.0,64.0],)"
                      R"("color":[1.0,0.5,0.25,1.0],"vertices":0,"baseVertices":0,"sortingOrder":6,)"
                      R"("sprite":"Left#1","flipX":true,"flipY":false})"),
            std::string::npos)
      << dump;
  // Only the three sprites carry sprite fields.
  size_t fields = 0;
  for (size_t at = dump.find(R"("sprite":)"); at != std::string::npos; at = dump.find(R"("sprite":)", at + 1))
    ++fields;
  EXPECT_EQ(fields, 3u) << dump;
}

}  // namespace
}  // namespace engine
