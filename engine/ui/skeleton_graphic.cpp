/*
 * Draws one quad over the node's rectangle, in the graphic's colour times its material's, and
 * keeps a scaled animation clock.
 */
#include "engine/ui/skeleton_graphic.h"

#include <cmath>

#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {

void SkeletonGraphic::OnUpdate() {
  double step = GetWorld().Time().delta_time * time_scale_;
  // Adding a NaN or infinite step once would spoil the clock for good.
  if (std::isfinite(step)) animation_time_ += step;
}

void SkeletonGraphic::PopulateMesh(std::vector<UiVertex>& out) const {
  Node* node = GetNode();
  if (!node) return;
  Color c = GetColor();
  if (Material* m = material_.Get())
    c = {c.r * m->color.r, c.g * m->color.g, c.b * m->color.b, c.a * m->color.a};
  AddQuad(out, node->GetTransform().LocalRect(), c);
}

}  // namespace engine
