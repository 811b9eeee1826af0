#pragma once
// Registers the media stand-ins' component types and their scene fields:
//   SpriteRenderer     flipX, flipY, sortingOrder (whole number)
//   Animator           (states are added from code or scripts)
//   PolygonCollider2D  points ([x0, y0, x1, y1, ...], the first path)
//   GraphicRaycaster   (no fields)

namespace engine {

class ComponentRegistry;

void RegisterMediaComponents(ComponentRegistry& registry);

}  // namespace engine
