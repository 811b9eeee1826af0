#pragma once
// A component that takes every pointer, drag, selection and navigation event kind the event
// system delivers: it counts as a handler of each one, so a node carrying it takes the drags
// that would otherwise go to a scroll view behind it. Its own handlers do nothing; subclasses
// override the kinds they turn into calls.

#include "engine/core/component.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class EventTrigger : public Component,
                     public PointerEnterHandler,
                     public PointerExitHandler,
                     public PointerDownHandler,
                     public PointerUpHandler,
                     public PointerClickHandler,
                     public InitializePotentialDragHandler,
                     public BeginDragHandler,
                     public DragHandler,
                     public EndDragHandler,
                     public DropHandler,
                     public ScrollHandler,
                     public SelectHandler,
                     public DeselectHandler,
                     public UpdateSelectedHandler,
                     public MoveHandler,
                     public SubmitHandler,
                     public CancelHandler {
 public:
  void OnPointerEnter(const PointerEvent&) override {}
  void OnPointerExit(const PointerEvent&) override {}
  void OnPointerDown(const PointerEvent&) override {}
  void OnPointerUp(const PointerEvent&) override {}
  void OnPointerClick(const PointerEvent&) override {}
  void OnInitializePotentialDrag(PointerEvent&) override {}
  void OnBeginDrag(const PointerEvent&) override {}
  void OnDrag(const PointerEvent&) override {}
  void OnEndDrag(const PointerEvent&) override {}
  void OnDrop(const PointerEvent&) override {}
  void OnScroll(const PointerEvent&) override {}
  void OnSelect(const BaseEvent&) override {}
  void OnDeselect(const BaseEvent&) override {}
  void OnUpdateSelected(const BaseEvent&) override {}
  void OnMove(const AxisEvent&) override {}
  void OnSubmit(const BaseEvent&) override {}
  void OnCancel(const BaseEvent&) override {}
};

}  // namespace engine
