#pragma once
// The root of a piece of UI. Canvases draw in sorting order (higher on top); a canvas below
// another canvas takes the order of the canvas above it unless it overrides sorting.
// Canvases are screen overlays: world x/y of their rect nodes are screen units.

#include "engine/core/component.h"
#include "engine/core/scene_revision.h"

namespace engine {

class Canvas : public Component {
 public:
  int SortingOrder() const { return sorting_order_; }
  void SetSortingOrder(int order) {
    sorting_order_ = order;
    BumpSceneRevision();
  }
  bool OverrideSorting() const { return override_sorting_; }
  void SetOverrideSorting(bool override_sorting) {
    override_sorting_ = override_sorting;
    BumpSceneRevision();
  }

  // The order this canvas draws in: its own for a root canvas or one that overrides sorting,
  // else that of the canvas above it.
  int EffectiveSortingOrder() const;
  // Screen pixels per canvas unit: the x scale of the canvas node (1 when zero or not finite).
  float ScaleFactor() const;
  // The nearest enabled canvas on `node` or above it; null if none.
  static Canvas* Of(const Node* node);

 private:
  int sorting_order_ = 0;
  bool override_sorting_ = false;
};

}  // namespace engine
