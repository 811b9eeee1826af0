#pragma once
// A slider: a value between a minimum and a maximum (0 and 1 by default), shown by stretching an
// optional fill rect from the left edge.

#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Node;

class Slider : public Selectable {
 public:
  float Value() const { return value_; }
  // Clamps to [min, max]; raises OnValueChanged when the stored value changed.
  void SetValue(float value);
  void SetValueWithoutNotify(float value);
  // Value mapped to 0..1.
  float NormalizedValue() const;

  float MinValue() const { return min_value_; }
  float MaxValue() const { return max_value_; }
  // Changing the range re-clamps the value (with notification).
  void SetMinValue(float min_value);
  void SetMaxValue(float max_value);

  // A rect node whose anchors span 0..normalized value horizontally.
  Node* FillRect() const { return fill_rect_.Get(); }
  void SetFillRect(Node* fill);

  UiEvent<float>& OnValueChanged() { return on_value_changed_; }

 private:
  void Set(float value, bool notify);
  void UpdateFill();

  float value_ = 0;
  float min_value_ = 0;
  float max_value_ = 1;
  Ref<Node> fill_rect_;
  UiEvent<float> on_value_changed_;
};

}  // namespace engine
