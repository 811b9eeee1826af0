#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/core/node.h"

namespace engine {

int Canvas::EffectiveSortingOrder() const {
  if (override_sorting_) return sorting_order_;
  Node* node = GetNode();
  Canvas* above = node && node->Parent() ? Of(node->Parent()) : nullptr;
  return above ? above->EffectiveSortingOrder() : sorting_order_;
}

float Canvas::ScaleFactor() const {
  Node* node = GetNode();
  float s = node ? node->GetTransform().LossyScale().x : 1.0f;
  return std::isfinite(s) && s != 0 ? std::fabs(s) : 1.0f;
}

Canvas* Canvas::Of(const Node* node) {
  for (; node; node = node->Parent())
    for (auto* canvas : node->GetComponents<Canvas>())
      if (canvas->Enabled()) return canvas;
  return nullptr;
}

}  // namespace engine
