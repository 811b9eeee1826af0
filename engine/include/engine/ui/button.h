#pragma once
// A push button: raises OnClick when clicked (or submitted) while interactable.

#include "engine/ui/pointer_event.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Button : public Selectable, public PointerClickHandler, public SubmitHandler {
 public:
  // Listeners from scene data and run-time listeners (ui_event.h); Invoke on it calls them
  // whatever the button's state.
  UiEvent<>& OnClick() { return on_click_; }
  // A click as the user makes it: raises OnClick only while the button is interactable.
  // Returns whether it did.
  bool Click();

  void OnPointerClick(const PointerEvent& event) override;
  void OnSubmit(const BaseEvent& event) override;

 private:
  UiEvent<> on_click_;
};

}  // namespace engine
