/*
 * Keeps a value within two limits and stretches a fill node to match. The value and limit setters
 * go through Set, which clamps, stops if nothing changed, and otherwise updates the fill before
 * raising the event.
 */
#include "engine/ui/slider.h"

#include <algorithm>

#include "engine/core/node.h"

namespace engine {

void Slider::Set(float value, bool notify) {
  // std::clamp needs its bounds in order, so limits given as 10 and 0 are sorted first.
  float lo = std::min(min_value_, max_value_), hi = std::max(min_value_, max_value_);
  // NaN would stick (every comparison fails); treat it as the minimum.
  float clamped = value != value ? lo : std::clamp(value, lo, hi);
  if (clamped == value_) return;
  value_ = clamped;
  UpdateFill();
  if (notify) on_value_changed_.Invoke(value_);
}

void Slider::SetValue(float value) {
  Set(value, true);
}
void Slider::SetValueWithoutNotify(float value) {
  Set(value, false);
}

float Slider::NormalizedValue() const {
  if (max_value_ == min_value_) return 0;
  return (value_ - min_value_) / (max_value_ - min_value_);
}

void Slider::SetMinValue(float min_value) {
  min_value_ = min_value;
  Set(value_, true);
  UpdateFill();
}

void Slider::SetMaxValue(float max_value) {
  max_value_ = max_value;
  Set(value_, true);
  // Set returns early when the value stays, yet its share may differ: 5 is half of 0 to 10 but a
  // quarter of 0 to 20.
  UpdateFill();
}

void Slider::SetFillRect(Node* fill) {
  fill_rect_ = fill;
  UpdateFill();
}

void Slider::UpdateFill() {
  Node* fill = fill_rect_.Get();
  if (!fill) return;
  Transform& t = fill->GetTransform();
  t.SetAnchorMin({0, t.AnchorMin().y});
  t.SetAnchorMax({NormalizedValue(), t.AnchorMax().y});
}

}  // namespace engine
