#pragma once
// A scroll view with two-finger pinch zoom of its content around the pinch centre.
//
// Dragging is the engine scroll view's, except while two or more touches are down: then drags do
// not scroll, and when one finger is lifted the drag restarts from the remaining finger, so the
// content does not jump. The zoom step runs in OnUpdate from the input state (touches 0 and 1)
// and is skipped while no viewport is set. With a mouse (no touches) it is a plain scroll view.

#include "engine/core/math.h"
#include "engine/ui/scroll_rect.h"

namespace shell {

class JScrollRect : public engine::ScrollRect {
 public:
  float maxScale = 0.6f;  // exclusive bounds of the content scale
  float minScale = 0.3f;
  // Touch count of the last drag seen with two or more touches; 1 after a drag restart.
  int touchNum = 0;
  // Finger distances of the previous two-finger frame, screen pixels.
  float preX = 0;
  float preY = 0;
  float lastScale = 1;       // content scale when this frame's zoom step started
  engine::Vec3 middlePos{};  // pinch centre of the last zoom step, screen pixels, z = 1

  void OnBeginDrag(const engine::PointerEvent& event) override;
  void OnDrag(const engine::PointerEvent& event) override;

 protected:
  void OnUpdate() override;

 private:
  int TouchCount() const;
};

}  // namespace shell
