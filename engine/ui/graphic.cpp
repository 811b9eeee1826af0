#include "engine/ui/graphic.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/ui/ui_geometry.h"

namespace engine {

Rect ScreenRectOf(const Node& node) {
  const Transform& t = node.GetTransform();
  if (!t.IsRect()) {
    Vec3 p = t.Position();
    return {p.x, p.y, 0, 0};
  }
  auto corners = t.WorldCorners();
  float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
  for (const Vec3& c : corners) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

bool Graphic::ContainsScreenPoint(Vec2 point) const {
  Node* node = GetNode();
  if (!node || !node->GetTransform().IsRect()) return false;
  return ScreenRectOf(*node).Contains(point);
}

}  // namespace engine

namespace engine {

void Graphic::AddQuad(std::vector<UiVertex>& out, Rect r, Color c) {
  Vec2 a = r.Min(), b{r.x, r.y + r.height}, d = r.Max(), e{r.x + r.width, r.y};
  for (Vec2 p : {a, b, d, d, e, a}) out.push_back({p, c});
}

void Graphic::PopulateMesh(std::vector<UiVertex>& out) const {
  Node* node = GetNode();
  if (!node) return;
  AddQuad(out, node->GetTransform().LocalRect(), color_);
}

std::vector<UiVertex> Graphic::BuildMesh() const {
  std::vector<UiVertex> vertices;
  PopulateMesh(vertices);
  if (Node* node = GetNode())
    for (MeshEffect* effect : node->GetComponents<MeshEffect>())
      if (effect->Enabled()) effect->ModifyMesh(vertices);
  return vertices;
}

void Outline::ModifyMesh(std::vector<UiVertex>& vertices) const {
  std::vector<UiVertex> out;
  out.reserve(vertices.size() * 5);
  Vec2 d = effect_distance_;
  for (Vec2 shift : {Vec2{d.x, d.y}, Vec2{d.x, -d.y}, Vec2{-d.x, d.y}, Vec2{-d.x, -d.y}})
    for (const UiVertex& v : vertices) {
      Color c = effect_color_;
      if (use_graphic_alpha_) c.a *= v.color.a;
      out.push_back({v.position + shift, c});
    }
  out.insert(out.end(), vertices.begin(), vertices.end());
  vertices = std::move(out);
}

}  // namespace engine
