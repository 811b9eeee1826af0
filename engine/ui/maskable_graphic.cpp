/*
 * Builds vertices from the canvas renderer's mesh when it has one, tinted by the graphic's colour,
 * and otherwise uses the base class's geometry.
 */
#include "engine/ui/maskable_graphic.h"

namespace engine {

void MaskableGraphic::PopulateMesh(std::vector<UiVertex>& out) const {
  if (canvas_renderer_.HasMesh())
    PopulateFromHandle(out);
  else
    Graphic::PopulateMesh(out);
}

void MaskableGraphic::PopulateFromHandle(std::vector<UiVertex>& out) const {
  out.clear();
  const Mesh* mesh = canvas_renderer_.GetMesh();
  if (!mesh) return;
  const auto& v = mesh->Vertices();
  const auto& c = mesh->Colors();
  const auto& uv = mesh->Uvs();
  Color tint = GetColor();
  for (uint32_t i : mesh->Indices()) {
    if (i >= v.size()) continue;
    // A vertex without a colour counts as white, so the tint passes through unchanged: 1 * 0.5
    // stays 0.5.
    Color vc = i < c.size() ? c[i].ToColor() : Color::White();
    out.push_back({{v[i].x, v[i].y},
                   {vc.r * tint.r, vc.g * tint.g, vc.b * tint.b, vc.a * tint.a},
                   i < uv.size() ? uv[i] : Vec2{}});
  }
}

}  // namespace engine
