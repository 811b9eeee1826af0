/*
 * Walks the active and persistent scenes depth first and turns what is visible into flat lists of
 * cameras and draw items. A path and a clip rectangle are handed down from parent to child, so
 * masks higher up limit everything beneath them that can be masked. The lists are then stably
 * sorted, cameras by depth and items by sorting order, which makes hierarchy order decide ties.
 * The result is what the dump and snapshot functions take.
 */
#include <algorithm>

#include "engine/core/assets.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/media/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/mask.h"
#include "engine/ui/maskable_graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_geometry.h"
#include "engine/ui/ui_snapshot.h"

namespace engine {
namespace {

// No rectangle means no clip, so rects that do not overlap must give an empty one instead. Spans 0
// to 10 and 20 to 30 give x0 = 20 and x1 = 10, so the width is held at 0.
std::optional<Rect> Intersect(const std::optional<Rect>& a, Rect b) {
  if (!a) return b;
  float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
  float x1 = std::min(a->x + a->width, b.x + b.width), y1 = std::min(a->y + a->height, b.y + b.height);
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

std::vector<Rect> Tiles(Rect r, float tile_w, float tile_h) {
  std::vector<Rect> out;
  // The negated comparisons also reject NaN, which a plain "<= 0" test would let through.
  if (!(tile_w > 0) || !(tile_h > 0) || r.width <= 0 || r.height <= 0) return out;
  // A bound on the count keeps a tiny tile from filling memory.
  if ((r.width / tile_w) * (r.height / tile_h) > 10000) return {r};
  // The small margin stops rounding from adding a sliver at the far edge. Tiles there are cut to
  // fit: a width of 25 with tiles of 10 gives 10, 10 and 5.
  for (float y = r.y; y < r.y + r.height - 1e-3f; y += tile_h)
    for (float x = r.x; x < r.x + r.width - 1e-3f; x += tile_w)
      out.push_back({x, y, std::min(tile_w, r.x + r.width - x), std::min(tile_h, r.y + r.height - y)});
  return out;
}

struct Walker {
  std::vector<std::pair<size_t, UiDrawItem>> items;  // hierarchy index for a stable order

  // An inactive node ends the walk for its whole subtree. Paths join the names from the root down
  // with slashes, and a root's path is its bare name.
  void Visit(Node* node, const std::string& parent_path, std::optional<Rect> clip) {
    if (!node->ActiveSelf()) return;
    std::string path = parent_path.empty() ? node->Name() : parent_path + "/" + node->Name();
    Canvas* canvas = Canvas::Of(node);
    bool hide_own = false;
    // Kept apart from clip because a mask limits the node's children, while the node's own
    // graphics still use the clip inherited from above.
    std::optional<Rect> child_clip = clip;
    for (Mask* mask : node->GetComponents<Mask>())
      if (mask->Enabled()) {
        child_clip = Intersect(child_clip, ScreenRectOf(*node));
        // With several enabled masks on a node, one that hides its graphic is enough to hide them
        // all.
        hide_own = hide_own || !mask->ShowMaskGraphic();
      }
    for (RectMask2D* mask : node->GetComponents<RectMask2D>())
      if (mask->Enabled()) child_clip = Intersect(child_clip, ScreenRectOf(*node));
    // Graphics need a canvas to be drawn, but the sprite renderers below do not, and a mask
    // neither hides nor clips them.
    if (canvas && !hide_own)
      for (Graphic* g : node->GetComponents<Graphic>())
        if (g->Enabled()) Add(*node, *g, path, clip, canvas->EffectiveSortingOrder());
    for (SpriteRenderer* r : node->GetComponents<SpriteRenderer>())
      if (r->Enabled() && r->GetSprite()) AddSprite(*r, path);
    for (size_t i = 0; i < node->ChildCount(); ++i) Visit(node->Child(i), path, child_clip);
  }

  void AddSprite(const SpriteRenderer& r, const std::string& path) {
    UiDrawItem item;
    item.path = path;
    item.kind = "SpriteRenderer";
    Bounds b = r.GetBounds();
    item.rect = {b.Min().x, b.Min().y, b.size.x, b.size.y};
    item.color = r.GetColor();
    item.sorting_order = r.SortingOrder();
    item.sprite = r.GetSprite()->name;
    item.flip_x = r.FlipX();
    item.flip_y = r.FlipY();
    items.push_back({items.size(), std::move(item)});
  }

  void Add(Node& node, const Graphic& g, const std::string& path, std::optional<Rect> clip, int order) {
    UiDrawItem item;
    item.path = path;
    item.kind = g.TypeName();
    item.rect = ScreenRectOf(node);
    item.color = g.GetColor();
    auto* maskable = dynamic_cast<const MaskableGraphic*>(&g);
    // A graphic that opts out of masking gets no clip at all, not even one from far up the
    // hierarchy.
    item.clip = maskable && !maskable->Maskable() ? std::nullopt : clip;
    item.sorting_order = order;
    const Transform& t = node.GetTransform();
    Mat4 m = t.LocalToWorldMatrix();
    for (UiVertex v : g.BuildMesh(&item.base_vertices)) {
      // The mesh is in the node's local space, so each point goes through the node's matrix, with
      // z taken as 0.
      Vec3 p = m.MultiplyPoint3x4({v.position.x, v.position.y, 0});
      item.vertices.push_back({{p.x, p.y}, v.color, v.uv});
    }
    if (auto* text = dynamic_cast<const Text*>(&g)) {
      item.text = text->GetText();
      item.font_size = text->FontSize();
      item.rich_text = text->SupportRichText();
      for (Outline* o : node.GetComponents<Outline>())
        if (o->Enabled()) {
          Vec2 d = o->EffectDistance();
          // Four diagonal copies per outline; DrawItem divides by four to get back the number of
          // outlines.
          for (Vec2 s : {Vec2{d.x, d.y}, Vec2{d.x, -d.y}, Vec2{-d.x, d.y}, Vec2{-d.x, -d.y}})
            item.outline.push_back({s, o->EffectColor()});
        }
    } else if (auto* raw = dynamic_cast<const RawImage*>(&g)) {
      Rect uv = raw->UvRect();
      // A uv width of 4 repeats the texture four times, so a rect 200 wide gets tiles of 50. The
      // absolute value accepts mirrored uvs, and the floor avoids dividing by zero.
      float rx = std::max(std::abs(uv.width), 1e-3f), ry = std::max(std::abs(uv.height), 1e-3f);
      item.tiles = Tiles(item.rect, item.rect.width / rx, item.rect.height / ry);
    } else if (auto* image = dynamic_cast<const Image*>(&g); image && image->GetType() == Image::Type::Tiled) {
      if (Sprite* s = image->GetSprite()) item.tiles = Tiles(item.rect, s->rect.width, s->rect.height);
    }
    items.push_back({items.size(), std::move(item)});
  }
};

// Follows the same path and activity rules as Walker::Visit. A disabled camera is left out, but
// its children are still visited.
void VisitCameras(Node* node, const std::string& parent_path, std::vector<UiCameraItem>& out) {
  if (!node->ActiveSelf()) return;
  std::string path = parent_path.empty() ? node->Name() : parent_path + "/" + node->Name();
  for (Camera* c : node->GetComponents<Camera>())
    if (c->Enabled()) out.push_back({path, c->Viewport(), c->PixelRect(), c->Depth()});
  for (size_t i = 0; i < node->ChildCount(); ++i) VisitCameras(node->Child(i), path, out);
}

}  // namespace

std::vector<UiCameraItem> WalkCameras(World& world) {
  std::vector<UiCameraItem> out;
  for (Scene* scene : {&world.ActiveScene(), &world.PersistentScene()})
    for (size_t i = 0; i < scene->RootCount(); ++i) VisitCameras(scene->Root(i), "", out);
  // Lowest depth first, so a camera with a higher depth is painted over it.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.depth < b.depth; });
  return out;
}

std::vector<UiDrawItem> WalkUi(World& world) {
  Walker walker;
  for (Scene* scene : {&world.ActiveScene(), &world.PersistentScene()})
    for (size_t i = 0; i < scene->RootCount(); ++i) walker.Visit(scene->Root(i), "", std::nullopt);
  std::stable_sort(walker.items.begin(), walker.items.end(),
                   [](const auto& a, const auto& b) { return a.second.sorting_order < b.second.sorting_order; });
  std::vector<UiDrawItem> out;
  // The order is settled by now, so the index is dropped and the items are moved out.
  for (auto& [index, item] : walker.items) out.push_back(std::move(item));
  return out;
}

}  // namespace engine
