/*
 * Binds component and field names for sprites, animators, polygon colliders and raycasters to
 * their setters. Animator and GraphicRaycaster are registered by name alone, with no fields here.
 */
#include "engine/media/media_components.h"

#include "engine/animation/animator.h"
#include "engine/core/component_registry.h"
#include "engine/media/sprite_renderer.h"
#include "engine/physics2d/polygon_collider_2d.h"
#include "engine/ui/graphic_raycaster.h"

namespace engine {

void RegisterMediaComponents(ComponentRegistry& registry) {
  registry.Register<SpriteRenderer>("SpriteRenderer")
      .Bool("flipX", [](SpriteRenderer& r, bool v) { r.SetFlipX(v); })
      .Bool("flipY", [](SpriteRenderer& r, bool v) { r.SetFlipY(v); })
      .Integer("sortingOrder", [](SpriteRenderer& r, int v) { r.SetSortingOrder(v); });
  registry.Register<Animator>("Animator");
  registry.Register<PolygonCollider2D>("PolygonCollider2D")
      .Numbers("points", 0, 1 << 16, [](PolygonCollider2D& c, const std::vector<double>& xy) {
        std::vector<Vec2> points;
        // The flat list holds x, y pairs. Testing i + 1 drops an unpaired last number, so five
        // numbers give two points.
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
          points.push_back({static_cast<float>(xy[i]), static_cast<float>(xy[i + 1])});
        // The points always become path 0; other paths are not touched here.
        c.SetPath(0, std::move(points));
      });
  registry.Register<GraphicRaycaster>("GraphicRaycaster");
}

}  // namespace engine
