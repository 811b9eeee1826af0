#pragma once
// Ray casts against simple colliders. A collider belongs to its node's layer (0..31); a cast
// sees the colliders that are enabled on active nodes and whose layer bit is in its mask.
// Boxes follow their node's position, rotation and scale; spheres its position and largest
// scale axis. A ray hits surfaces it enters: a collider the ray starts inside is not hit.
// Frame-loop thread only.

#include <cstdint>
#include <limits>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Node;
class World;

struct Ray {
  Vec3 origin;
  Vec3 direction{0, 0, 1};  // normalised by the casts; a zero direction hits nothing
};

struct RaycastHit {
  Vec3 point;
  Vec3 normal;  // unit, world space, facing the ray
  float distance = 0;
  Ref<Node> node;
};

class Collider : public Component {
 public:
  // The distance along the unit ray `dir` to where it enters this collider, if it does
  // (within max_distance); the hit's node is left to the caller.
  virtual bool Intersect(Vec3 origin, Vec3 dir, float max_distance, RaycastHit& hit) const = 0;
};

class BoxCollider : public Collider {
 public:
  Vec3 center;
  Vec3 size{1, 1, 1};
  bool Intersect(Vec3 origin, Vec3 dir, float max_distance, RaycastHit& hit) const override;
};

class SphereCollider : public Collider {
 public:
  Vec3 center;
  float radius = 0.5f;
  bool Intersect(Vec3 origin, Vec3 dir, float max_distance, RaycastHit& hit) const override;
};

class Physics {
 public:
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int32_t kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  // The nearest hit along the ray within max_distance among colliders in layer_mask; false
  // (and `hit` untouched) when nothing is hit. A negative or NaN distance hits nothing.
  static bool Raycast(World& world, const Ray& ray, RaycastHit& hit, float max_distance = kInfinity,
                      int32_t layer_mask = kDefaultRaycastLayers);
};

}  // namespace engine
