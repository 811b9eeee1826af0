#pragma once
// Scales the canvas on its node to the area it is drawn into (the screen, or its camera's pixel
// rect): with a reference resolution (refW, refH) and a match m between 0 (width) and 1
// (height), scale = 2 ^ lerp(log2(W / refW), log2(H / refH), m). The canvas then spans W / scale
// by H / scale canvas units. Applied by the canvas's layout (canvas.h). Frame-loop thread only.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class CanvasScaler : public Component {
 public:
  Vec2 ReferenceResolution() const { return reference_resolution_; }
  // Non-positive or non-finite sides are refused.
  void SetReferenceResolution(Vec2 r);
  float MatchWidthOrHeight() const { return match_; }
  // Clamped to 0..1; NaN is refused.
  void SetMatchWidthOrHeight(float match);
  // The scale for an area of w x h pixels; 1 for an empty area.
  float ScaleFor(float w, float h) const;

 private:
  Vec2 reference_resolution_{800, 600};
  float match_ = 0;
};

}  // namespace engine
