/*
 * Keeps vertex and index data in vectors that only grow, with separate counts for the part in use,
 * so a mesh rebuilt at a smaller size needs no new memory.
 */
#include "engine/particles/mesh.h"

#include <algorithm>

namespace engine {

// The three vertex vectors grow together and stay equally long. The counts in use are left to the
// caller.
void Mesh::Reserve(size_t vertices, size_t indices) {
  if (vertices_.size() < vertices) {
    vertices_.resize(vertices);
    colors_.resize(vertices);
    uvs_.resize(vertices);
  }
  if (indices_.size() < indices) indices_.resize(indices);
}

void Mesh::SetVertices(const std::vector<Vec3>& vertices) {
  size_t old = vertex_count_;
  Reserve(vertices.size(), index_count_);
  std::copy(vertices.begin(), vertices.end(), vertices_.begin());
  // Slots that come into use may hold data from an earlier, larger mesh, so they are reset;
  // vertices already in use keep their colour and UV.
  for (size_t i = old; i < vertices.size(); ++i) {
    colors_[i] = Color32{};
    uvs_[i] = Vec2{};
  }
  vertex_count_ = vertices.size();
}

void Mesh::ResizeQuads(size_t count) {
  Reserve(count * 4, count * 6);
  vertex_count_ = count * 4;
  index_count_ = count * 6;
  for (size_t q = 0; q < count; ++q) {
    // Quad 1 starts at vertex 4 and gets indices 4, 5, 6 and 6, 7, 4.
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
  // resize grows the vectors geometrically, so appending quad by quad stays amortised.
  Reserve(vertex_count_ + 4, index_count_ + 6);
  SetQuad(vertex_count_ / 4, corners, color, uv);
  auto base = static_cast<uint32_t>(vertex_count_);
  vertex_count_ += 4;
  for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices_[index_count_++] = base + i;
}

}  // namespace engine
