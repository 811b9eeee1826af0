#pragma once
// Ray casts into the current world's colliders for scripts: the nearest hit, if any.

#include <cstdint>

#include "engine/media/physics.h"

namespace shell {

class PhysicsExtend {
 public:
  // Unlimited distance, the default ray-cast layers.
  static bool Raycast(const engine::Ray& ray, engine::RaycastHit& hitInfo);
  static bool RaycastMask(const engine::Ray& ray, engine::RaycastHit& hitInfo, float maxDistance,
                          int32_t layerMask);
};

}  // namespace shell
