#pragma once
// An axis-aligned box in world space (renderer bounds).

#include "engine/core/math.h"

namespace engine {

struct Bounds {
  Vec3 center;
  Vec3 size;
  Vec3 Extents() const { return size * 0.5f; }
  Vec3 Min() const { return center - Extents(); }
  Vec3 Max() const { return center + Extents(); }
  friend bool operator==(Bounds a, Bounds b) = default;
};

}  // namespace engine
