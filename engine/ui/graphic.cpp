/*
 * Builds the triangle lists for UI graphics and measures their screen rectangles. BuildMesh() lets
 * PopulateMesh() emit the base shape, then passes the vertices through the node's enabled mesh
 * effects in component order, each working on the previous one's result.
 */
#include "engine/ui/graphic.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/ui/ui_geometry.h"
#include "engine/ui/vertex_helper.h"

#include <cmath>

namespace engine {

Rect ScreenRectOf(const Node& node) {
  const Transform& t = node.GetTransform();
  if (!t.IsRect()) {
    Vec3 p = t.Position();
    return {p.x, p.y, 0, 0};
  }
  // The result is the axis-aligned box around the corners, so a rotated rectangle reports a larger
  // area than it covers.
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
  // Two triangles sharing the diagonal a-d, six vertices in all; nothing is indexed, so a and d
  // are repeated.
  for (Vec2 p : {a, b, d, d, e, a}) out.push_back({p, c});
}

void Graphic::PopulateMesh(std::vector<UiVertex>& out) const {
  Node* node = GetNode();
  if (!node) return;
  AddQuad(out, node->GetTransform().LocalRect(), color_);
}

std::vector<UiVertex> Graphic::BuildMesh(size_t* base_count) const {
  std::vector<UiVertex> vertices;
  PopulateMesh(vertices);
  // Taken before any effect runs, so the caller learns the size of the plain shape: 6 for a single
  // quad, even if an outline then makes it 30.
  if (base_count) *base_count = vertices.size();
  Node* node = GetNode();
  if (!node) return vertices;
  auto effects = node->GetComponents<MeshEffect>();
  if (effects.empty()) return vertices;
  VertexHelper vh(std::move(vertices));
  for (MeshEffect* effect : effects)
    if (effect->Enabled()) effect->ModifyMesh(vh);
  return vh.Take();
}

Color32 Color32::From(Color c) {
  auto byte = [](float v) -> uint8_t {
    // Written as a negation so that NaN becomes 0 and never reaches lround.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
  };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UiVertex>& stream) {
  // Integer division drops an incomplete last triangle: 8 vertices add only 6, which keeps the
  // stream aligned in threes.
  vertices_.insert(vertices_.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 3 * 3));
}

void RawImage::PopulateMesh(std::vector<UiVertex>& out) const {
  Node* node = GetNode();
  if (!node) return;
  Rect r = node->GetTransform().LocalRect();
  Rect uv = uv_rect_;
  // The output may already hold vertices, so only those appended from here on receive texture
  // coordinates.
  size_t first = out.size();
  AddQuad(out, r, GetColor());
  for (size_t i = first; i < out.size(); ++i) {
    Vec2 p = out[i].position;
    float fx = r.width != 0 ? (p.x - r.x) / r.width : 0, fy = r.height != 0 ? (p.y - r.y) / r.height : 0;
    out[i].uv = {uv.x + fx * uv.width, uv.y + fy * uv.height};
  }
}

void Outline::ModifyMesh(VertexHelper& vh) {
  std::vector<UiVertex>& vertices = vh.Stream();
  std::vector<UiVertex> out;
  // Four shifted copies plus the original.
  out.reserve(vertices.size() * 5);
  Vec2 d = effect_distance_;
  for (Vec2 shift : {Vec2{d.x, d.y}, Vec2{d.x, -d.y}, Vec2{-d.x, d.y}, Vec2{-d.x, -d.y}})
    for (const UiVertex& v : vertices) {
      Color c = effect_color_;
      if (use_graphic_alpha_) c.a *= v.color.a;
      out.push_back({v.position + shift, c, v.uv});
    }
  // The originals go last, so that drawing in stream order puts them over the shifted copies.
  out.insert(out.end(), vertices.begin(), vertices.end());
  vertices = std::move(out);
}

}  // namespace engine
