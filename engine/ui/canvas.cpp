/*
 * Finds the canvas that governs a node, works out its sorting order and scale, and fits a root
 * canvas to the view. Of() climbs the hierarchy to the nearest enabled canvas;
 * EffectiveSortingOrder() and Layout() use it to tell a nested canvas from a root one.
 */
#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/platform/screen.h"
#include "engine/ui/canvas_scaler.h"

namespace engine {

int Canvas::EffectiveSortingOrder() const {
  if (override_sorting_) return sorting_order_;
  Node* node = GetNode();
  // The search starts at the parent, since from its own node an enabled canvas would find itself
  // and recurse forever.
  Canvas* above = node && node->Parent() ? Of(node->Parent()) : nullptr;
  return above ? above->EffectiveSortingOrder() : sorting_order_;
}

float Canvas::ScaleFactor() const {
  Node* node = GetNode();
  float s = node ? node->GetTransform().LossyScale().x : 1.0f;
  return std::isfinite(s) && s != 0 ? std::fabs(s) : 1.0f;
}

Camera* Canvas::WorldCamera() const {
  if (Camera* camera = camera_.Get()) return camera;
  Node* node = camera_node_.Get();
  return node ? node->GetComponent<Camera>() : nullptr;
}

void Canvas::Layout() {
  Node* node = GetNode();
  // A canvas below another enabled canvas keeps its own transform; only the outermost one is
  // fitted.
  if (!node || (node->Parent() && Of(node->Parent()))) return;
  CanvasScaler* scaler = nullptr;
  for (auto* s : node->GetComponents<CanvasScaler>())
    if (s->Enabled()) {
      scaler = s;
      break;
    }
  Camera* camera = WorldCamera();
  if (!camera && !scaler) return;
  const Screen& screen = GetWorld().Service<Screen>();
  Rect area = camera ? camera->PixelRect()
                     : Rect{0, 0, static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
  float scale = scaler ? scaler->ScaleFor(area.width, area.height) : 1.0f;
  Transform& t = node->GetTransform();
  t.SetAnchorMin({0.5f, 0.5f});
  t.SetAnchorMax({0.5f, 0.5f});
  t.SetPivot({0.5f, 0.5f});
  t.SetLocalScale({scale, scale, 1});
  // Dividing by the scale cancels SetLocalScale: an area 1920 wide at scale 2 gets a size of 960,
  // which still covers 1920.
  t.SetSizeDelta({area.width / scale, area.height / scale});
  Vec2 centre = area.Center();
  t.SetPosition({centre.x, centre.y, t.Position().z});
}

Canvas* Canvas::Of(const Node* node) {
  // Runs every frame for each UI effect: walks the components in place rather than collecting them.
  for (; node; node = node->Parent())
    for (const auto& c : node->Components())
      if (auto* canvas = dynamic_cast<Canvas*>(c.get());
          canvas && !canvas->IsDestroyPending() && canvas->Enabled())
        return canvas;
  return nullptr;
}

}  // namespace engine
