/*
 * Tracks, from the events a control receives, whether button 0 is held on it, the pointer is over
 * it and it is selected.
 */
#include "engine/ui/selectable.h"

namespace engine {

void Selectable::OnPointerDown(const PointerEvent& event) {
  if (event.button == 0) pointer_down_ = true;
}
void Selectable::OnPointerUp(const PointerEvent& event) {
  if (event.button == 0) pointer_down_ = false;
}
void Selectable::OnPointerEnter(const PointerEvent&) {
  pointer_inside_ = true;
}
void Selectable::OnPointerExit(const PointerEvent&) {
  pointer_inside_ = false;
}
void Selectable::OnSelect(const BaseEvent&) {
  selected_ = true;
}
void Selectable::OnDeselect(const BaseEvent&) {
  selected_ = false;
}
// Clears the flags so that a control enabled again does not start with a stale press or hover.
void Selectable::OnDisable() {
  pointer_down_ = pointer_inside_ = selected_ = false;
}

}  // namespace engine
