/*
 * Casts rays for callers that hold no world: the current one is used, and without one the result
 * is false and hitInfo is left as it was.
 */
#include "shell/ui/physics_extend.h"

#include "engine/core/world.h"

namespace shell {

bool PhysicsExtend::Raycast(const engine::Ray& ray, engine::RaycastHit& hitInfo) {
  engine::World* world = engine::World::Current();
  return world && engine::Physics::Raycast(*world, ray, hitInfo);
}

bool PhysicsExtend::RaycastMask(const engine::Ray& ray, engine::RaycastHit& hitInfo, float maxDistance,
                                int32_t layerMask) {
  engine::World* world = engine::World::Current();
  return world && engine::Physics::Raycast(*world, ray, hitInfo, maxDistance, layerMask);
}

}  // namespace shell
