/*
 * Passes drags on to the base scroll view and calls the optional begin and end hooks after the
 * base has handled the event.
 */
#include "shell/ui/new_scroll_rect.h"

namespace shell {

void NewScrollRect::OnBeginDrag(const engine::PointerEvent& event) {
  ScrollRect::OnBeginDrag(event);
  if (beginDragCallback) beginDragCallback();
}

void NewScrollRect::OnDrag(const engine::PointerEvent& event) { ScrollRect::OnDrag(event); }

void NewScrollRect::OnEndDrag(const engine::PointerEvent& event) {
  ScrollRect::OnEndDrag(event);
  if (endDragCallback) endDragCallback();
}

}  // namespace shell
