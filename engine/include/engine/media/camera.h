#pragma once
// A camera draws into a part of the screen: its viewport, normalised to the screen (0..1 on
// both axes, origin bottom-left). The pixel rect is the viewport in screen pixels, clipped to
// the screen. Canvases that name a camera are laid out over its pixel rect (canvas.h).
// Frame-loop thread only.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Camera : public Component {
 public:
  Rect Viewport() const { return viewport_; }
  // Non-finite values are refused (the viewport stays as it was).
  void SetViewport(Rect normalized);
  // The viewport in pixels of the world's screen.
  Rect PixelRect() const;
  // The same for a screen of the given size.
  Rect PixelRectFor(float screen_width, float screen_height) const;
  // Draw order among cameras (higher on top).
  float Depth() const { return depth_; }
  void SetDepth(float depth) { depth_ = depth; }

 private:
  Rect viewport_{0, 0, 1, 1};
  float depth_ = 0;
};

}  // namespace engine
