/*
 * Computes one uniform scale from the ratio of the actual size to a reference size.
 */
#include "engine/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>

namespace engine {

void CanvasScaler::SetReferenceResolution(Vec2 r) {
  // The negated comparisons reject NaN too, keeping both divisors in ScaleFor() positive and
  // finite.
  if (!(r.x > 0) || !(r.y > 0) || !std::isfinite(r.x) || !std::isfinite(r.y)) return;
  reference_resolution_ = r;
}

void CanvasScaler::SetMatchWidthOrHeight(float match) {
  if (std::isnan(match)) return;
  match_ = std::clamp(match, 0.0f, 1.0f);
}

float CanvasScaler::ScaleFor(float w, float h) const {
  if (!(w > 0) || !(h > 0)) return 1;
  // Blending logarithms makes opposite ratios cancel: double width and half height give 1 and -1,
  // so a match of 0.5 yields scale 1.
  float lw = std::log2(w / reference_resolution_.x), lh = std::log2(h / reference_resolution_.y);
  return std::exp2(lw + (lh - lw) * match_);
}

}  // namespace engine
