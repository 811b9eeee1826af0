/*
 * Computes a sprite's bounds from its pixel size, scale, pivot and flips; with no sprite or no
 * positive pixels per unit, the box is empty at the node's position.
 */
#include "engine/media/sprite_renderer.h"

#include <cmath>

#include "engine/core/node.h"

namespace engine {

Bounds SpriteRenderer::GetBounds() const {
  Node* node = GetNode();
  Vec3 position = node ? node->GetTransform().Position() : Vec3{};
  const SpriteFrame* sprite = GetSprite().get();
  if (!sprite || !(sprite->pixels_per_unit > 0)) return {position, {}};
  Vec3 scale = node ? node->GetTransform().LossyScale() : Vec3::One();
  Vec2 units = sprite->size / sprite->pixels_per_unit;
  // 200 x 100 pixels at 100 per unit and scale 2, 3 give 4 x 3; fabs keeps a mirrored scale from
  // making the size negative.
  Vec3 size{std::fabs(units.x * scale.x), std::fabs(units.y * scale.y), 0};
  // Pivot offset of the centre, mirrored by a flip.
  float ox = (0.5f - sprite->pivot.x) * size.x * (flip_x_ ? -1.0f : 1.0f);
  float oy = (0.5f - sprite->pivot.y) * size.y * (flip_y_ ? -1.0f : 1.0f);
  return {position + Vec3{ox, oy, 0}, size};
}

}  // namespace engine
