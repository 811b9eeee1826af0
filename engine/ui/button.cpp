/*
 * Invokes the click callbacks for pointer button 0 or a submit event, but only while interactable.
 */
#include "engine/ui/button.h"

namespace engine {

bool Button::Click() {
  if (!IsInteractable()) return false;
  on_click_.Invoke();
  return true;
}

void Button::OnPointerClick(const PointerEvent& event) {
  if (event.button == 0) Click();
}

void Button::OnSubmit(const BaseEvent&) {
  Click();
}

}  // namespace engine
