#include "engine/particles/mesh.h"

namespace engine {

void Mesh::Clear() {
  vertices_.clear();
  colors_.clear();
  uvs_.clear();
  indices_.clear();
}

void Mesh::SetVertices(const std::vector<Vec3>& vertices) {
  vertices_.assign(vertices.begin(), vertices.end());
  colors_.resize(vertices_.size());
  uvs_.resize(vertices_.size());
}

void Mesh::ResizeQuads(size_t count) {
  vertices_.resize(count * 4);
  colors_.resize(count * 4);
  uvs_.resize(count * 4);
  indices_.resize(count * 6);
  for (size_t q = 0; q < count; ++q) {
    auto base = static_cast<uint32_t>(q * 4);
    uint32_t* out = &indices_[q * 6];
    out[0] = base;
    out[1] = base + 1;
    out[2] = base + 2;
    out[3] = base + 2;
    out[4] = base + 3;
    out[5] = base;
  }
}

void Mesh::AddQuad(const Vec3 (&corners)[4], Color32 color, Rect uv) {
  auto base = static_cast<uint32_t>(vertices_.size());
  const Vec2 uvs[4] = {{uv.x, uv.y}, {uv.x, uv.y + uv.height}, {uv.x + uv.width, uv.y + uv.height}, {uv.x + uv.width, uv.y}};
  for (int i = 0; i < 4; ++i) {
    vertices_.push_back(corners[i]);
    colors_.push_back(color);
    uvs_.push_back(uvs[i]);
  }
  for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices_.push_back(base + i);
}

}  // namespace engine
