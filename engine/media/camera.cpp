/*
 * Holds a viewport in fractions of the screen and converts it to pixels on request, clamped to the
 * screen.
 */
#include "engine/media/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/platform/screen.h"

namespace engine {

void Camera::SetViewport(Rect r) {
  // One NaN or infinity rejects the whole rectangle and keeps the previous viewport.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return;
  viewport_ = r;
}

Rect Camera::PixelRect() const {
  const Screen& screen = GetWorld().Service<Screen>();
  return PixelRectFor(static_cast<float>(screen.Width()), static_cast<float>(screen.Height()));
}

Rect Camera::PixelRectFor(float w, float h) const {
  float x0 = std::clamp(viewport_.x, 0.0f, 1.0f), y0 = std::clamp(viewport_.y, 0.0f, 1.0f);
  // Clamping the edges instead of the size trims any overhang: x -0.25 with width 0.75 gives edges
  // 0 and 0.5, half the screen.
  float x1 = std::clamp(viewport_.x + viewport_.width, 0.0f, 1.0f);
  float y1 = std::clamp(viewport_.y + viewport_.height, 0.0f, 1.0f);
  return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

}  // namespace engine
