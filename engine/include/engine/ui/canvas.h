#pragma once
// The root of a piece of UI. Canvases draw in sorting order (higher on top); a canvas below
// another canvas takes the order of the canvas above it unless it overrides sorting.
// Canvases are screen overlays: world x/y of their rect nodes are screen units.
//
// Layout: a root canvas (no enabled canvas above it) that has a camera or an enabled
// CanvasScaler on its node is laid out over an area of the screen, the camera's pixel rect or
// else the whole screen: its node becomes a rect node centred on that area, scaled by the
// scaler's scale (1 without one) and sized to the area divided by that scale. This runs at its
// start and in every update, so a changed viewport or match shows from the next frame on. Other
// canvases keep the rect their scene data gives them. Hit tests read the laid-out rects.

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/media/camera.h"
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

  // The camera that draws this canvas; null for a plain screen overlay.
  Camera* WorldCamera() const;
  void SetWorldCamera(Camera* camera) { camera_ = camera; }
  // Scene data: the camera on `node`, looked up when needed (its component may come later).
  void SetWorldCameraNode(Node* node) { camera_node_ = node; }
  // Lays the canvas out as described above; does nothing for other canvases.
  void Layout();

 protected:
  void OnStart() override { Layout(); }
  void OnUpdate() override { Layout(); }

 private:
  Ref<Camera> camera_;
  Ref<Node> camera_node_;
  int sorting_order_ = 0;
  bool override_sorting_ = false;
};

}  // namespace engine
