// Maskable graphics: the draw handle's mesh as geometry, its weak hold on the mesh, and clipping by
// RectMask2D in the UI walk.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/particles/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/mask.h"
#include "engine/ui/maskable_graphic.h"
#include "engine/ui/ui_snapshot.h"

namespace engine {
namespace {

// One quad is two triangles, so six vertices; the two quads set below must give 12.
TEST(MaskableGraphicTest, DrawsTheHandlesMeshAndNothingOnceTheMeshIsGone) {
  World world;
  Node* node = Node::Create(world, "g");
  node->GetTransform().MakeRect();
  auto* g = node->AddComponent<MaskableGraphic>();
  EXPECT_EQ(g->BuildMesh().size(), 6u);  // a plain quad over the rect without a mesh
  auto mesh = std::make_unique<Mesh>();
  const Vec3 corners[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  // The quads share corners but differ in colour, so the first vertex shows which quad comes
  // first: red 255 becomes 1 in the float colour.
  mesh->AddQuad(corners, Color32{255, 0, 0, 255}, {0, 0, 1, 1});
  mesh->AddQuad(corners, Color32{0, 255, 0, 255}, {0, 0, 1, 1});
  // Only a raw pointer is passed; the unique_ptr stays the owner and can destroy the mesh while
  // the renderer still refers to it.
  g->GetCanvasRenderer().SetMesh(mesh.get());
  auto stream = g->BuildMesh();
  ASSERT_EQ(stream.size(), 12u);
  EXPECT_EQ(stream[0].color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(stream[2].position, (Vec2{10, 10}));
  mesh.reset();
  EXPECT_EQ(g->GetCanvasRenderer().GetMesh(), nullptr);
  // A mesh that was set and then destroyed gives an empty stream, not the plain quad of a graphic
  // that never had one.
  EXPECT_TRUE(g->BuildMesh().empty());
}

TEST(MaskableGraphicTest, RectMask2DClipsMaskableGraphicsOnly) {
  World world;
  Node* canvas = Node::Create(world, "Canvas");
  canvas->GetTransform().MakeRect();
  canvas->GetTransform().SetSizeDelta({400, 400});
  canvas->AddComponent<Canvas>();
  Node* viewport = Node::Create(world, "Viewport", canvas);
  // The viewport carries a mask but no graphic, so it supplies the 100 x 50 clip without adding a
  // draw item of its own.
  viewport->GetTransform().SetSizeDelta({100, 50});
  viewport->AddComponent<RectMask2D>();
  Node* inside = Node::Create(world, "inside", viewport);
  inside->GetTransform().MakeRect();
  inside->AddComponent<MaskableGraphic>();
  Node* free = Node::Create(world, "free", viewport);
  free->GetTransform().MakeRect();
  // Both children sit under the same mask and differ only in this flag, so a missing clip on the
  // second item can come from nothing else.
  free->AddComponent<MaskableGraphic>()->SetMaskable(false);
  world.Tick();
  auto items = WalkUi(world);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0].clip.has_value());
  EXPECT_FLOAT_EQ(items[0].clip->width, 100);
  EXPECT_FLOAT_EQ(items[0].clip->height, 50);
  EXPECT_FALSE(items[1].clip.has_value());
}

}  // namespace
}  // namespace engine
