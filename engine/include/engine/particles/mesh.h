#pragma once
// Geometry built by code: positions, colours, texture coordinates and triangle indices (three per
// triangle). Whoever creates a mesh owns it and frees it by releasing it; others hold a Ref, which
// reads null once it is gone (Object::Destroy does nothing to a mesh). Clearing keeps the storage,
// so a mesh rebuilt every frame stops allocating (and clearing) once it has seen its largest frame.
// Frame-loop thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"

namespace engine {

class Mesh : public Object {
 public:
  // A 16-bit index buffer addresses this many vertices.
  static constexpr size_t kMaxVertices16 = 65535;

  std::string TypeName() const override { return "Mesh"; }

  // A hint that the mesh changes often (every frame).
  void MarkDynamic() { dynamic_ = true; }
  bool IsDynamic() const { return dynamic_; }

  // Empties the mesh; its storage stays for the next build.
  void Clear() { vertex_count_ = index_count_ = 0; }
  size_t VertexCount() const { return vertex_count_; }
  std::span<const Vec3> Vertices() const { return {vertices_.data(), vertex_count_}; }
  std::span<const Color32> Colors() const { return {colors_.data(), vertex_count_}; }
  std::span<const Vec2> Uvs() const { return {uvs_.data(), vertex_count_}; }
  std::span<const uint32_t> Indices() const { return {indices_.data(), index_count_}; }

  // Copies the positions into `out` (its storage is reused).
  void GetVertices(std::vector<Vec3>& out) const {
    out.assign(vertices_.begin(), vertices_.begin() + Signed(vertex_count_));
  }
  // Replaces the positions; colours and uvs keep their first entries (new ones are white, (0, 0)).
  void SetVertices(const std::vector<Vec3>& vertices);

  // Appends a quad (corners in order around it) with one colour and the uv rect's corners.
  void AddQuad(const Vec3 (&corners)[4], Color32 color, Rect uv);
  // Makes the mesh `count` quads (two triangles each) to be filled with SetQuad: the bulk form
  // of AddQuad for meshes rebuilt every frame.
  void ResizeQuads(size_t count);
  void SetQuad(size_t index, const Vec3 (&corners)[4], Color32 color, Rect uv) {
    size_t v = index * 4;
    for (size_t i = 0; i < 4; ++i) {
      vertices_[v + i] = corners[i];
      colors_[v + i] = color;
    }
    uvs_[v] = {uv.x, uv.y};
    uvs_[v + 1] = {uv.x, uv.y + uv.height};
    uvs_[v + 2] = {uv.x + uv.width, uv.y + uv.height};
    uvs_[v + 3] = {uv.x + uv.width, uv.y};
  }

 protected:
  void RequestDestroy() override {}

 private:
  static std::ptrdiff_t Signed(size_t n) { return static_cast<std::ptrdiff_t>(n); }
  // Grows the storage (never shrinks it) to hold this many vertices and indices.
  void Reserve(size_t vertices, size_t indices);

  // Only the first vertex_count_ / index_count_ entries are the mesh.
  std::vector<Vec3> vertices_;
  std::vector<Color32> colors_;
  std::vector<Vec2> uvs_;
  std::vector<uint32_t> indices_;
  size_t vertex_count_ = 0;
  size_t index_count_ = 0;
  bool dynamic_ = false;
};

}  // namespace engine
