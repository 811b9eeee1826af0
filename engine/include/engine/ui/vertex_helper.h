#pragma once
// The mesh a graphic is building, as mesh effects see it: a triangle stream (three vertices per
// triangle). Effects copy the stream out, rewrite it and put it back. Frame-loop thread only.

#include <utility>
#include <vector>

#include "engine/ui/graphic.h"

namespace engine {

class VertexHelper {
 public:
  VertexHelper() = default;
  explicit VertexHelper(std::vector<UiVertex> stream) : vertices_(std::move(stream)) {}

  int CurrentVertCount() const { return static_cast<int>(vertices_.size()); }
  // Replaces `out` with a copy of the stream (keeping out's storage where it can).
  void GetUIVertexStream(std::vector<UiVertex>& out) const { out.assign(vertices_.begin(), vertices_.end()); }
  void Clear() { vertices_.clear(); }
  // Appends a triangle stream; a trailing partial triangle is dropped.
  void AddUIVertexTriangleStream(const std::vector<UiVertex>& stream);
  // Direct access for effects that rewrite in place.
  std::vector<UiVertex>& Stream() { return vertices_; }
  std::vector<UiVertex> Take() { return std::move(vertices_); }

 private:
  std::vector<UiVertex> vertices_;
};

}  // namespace engine
