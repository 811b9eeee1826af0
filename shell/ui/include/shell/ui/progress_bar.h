#pragma once
// A bar showing a fraction, by resizing the mask (type 1) or sliding the bar (any other type).
//
// Its parts are the children "Mask" and "Mask/Bar", taken when created together with the bar's
// width at that moment (later changes of the bar's width are not seen). A missing part is one
// error line naming it; SetPercent then leaves what needs it alone. A NaN fraction counts as 0.

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace shell {

class ProgressBar : public engine::Component {
 public:
  int type = 0;
  std::string lrDirection = "LR";  // "RL" slides the bar towards negative x
  float totalWidth = 0;
  engine::Ref<engine::Node> mask;
  engine::Ref<engine::Node> bar;

  int Type() const { return type; }
  void SetType(int value) { type = value; }

  // Clamped to 0..1.
  void SetPercent(float percent);
  // 0 when either is 0, else current / total.
  void SetPercent(float current, float total);

 protected:
  void OnCreate() override;
};

}  // namespace shell
