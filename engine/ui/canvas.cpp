#include "engine/ui/canvas.h"

#include "engine/core/node.h"

namespace engine {

int Canvas::EffectiveSortingOrder() const {
  if (override_sorting_) return sorting_order_;
  Node* node = GetNode();
  Canvas* above = node && node->Parent() ? Of(node->Parent()) : nullptr;
  return above ? above->EffectiveSortingOrder() : sorting_order_;
}

Canvas* Canvas::Of(const Node* node) {
  for (; node; node = node->Parent())
    for (auto* canvas : node->GetComponents<Canvas>())
      if (canvas->Enabled()) return canvas;
  return nullptr;
}

}  // namespace engine
