#pragma once
// The base of interactive UI controls (buttons, toggles, sliders, input fields, scroll bars).
//
// It tracks whether the pointer is down on it, inside it and whether it is selected. Subclasses
// that override a pointer or selection handler call the base's first, so the engine's own
// handling runs before theirs (a button that shrinks while pressed, for instance).

#include "engine/core/component.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Selectable : public Component,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public PointerEnterHandler,
                   public PointerExitHandler,
                   public SelectHandler,
                   public DeselectHandler {
 public:
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool interactable) { interactable_ = interactable; }
  // Active in the hierarchy, enabled and interactable: the control reacts to input.
  bool IsInteractable() const { return interactable_ && IsActiveAndEnabled(); }

  bool IsPointerDown() const { return pointer_down_; }
  bool IsPointerInside() const { return pointer_inside_; }
  bool IsSelected() const { return selected_; }

  void OnPointerDown(const PointerEvent& event) override;
  void OnPointerUp(const PointerEvent& event) override;
  void OnPointerEnter(const PointerEvent& event) override;
  void OnPointerExit(const PointerEvent& event) override;
  void OnSelect(const BaseEvent& event) override;
  void OnDeselect(const BaseEvent& event) override;

 protected:
  void OnDisable() override;

 private:
  bool interactable_ = true;
  bool pointer_down_ = false;
  bool pointer_inside_ = false;
  bool selected_ = false;
};

}  // namespace engine
