#pragma once
// The base of interactive UI controls (buttons, sliders, later toggles and input fields).

#include "engine/core/component.h"

namespace engine {

class Selectable : public Component {
 public:
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool interactable) { interactable_ = interactable; }
  // Active in the hierarchy, enabled and interactable: the control reacts to input.
  bool IsInteractable() const { return interactable_ && IsActiveAndEnabled(); }

 private:
  bool interactable_ = true;
};

}  // namespace engine
