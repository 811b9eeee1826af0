#pragma once
// A component that takes every pointer, drag, selection and navigation event kind the event
// system delivers: it counts as a handler of each one, so a node carrying it takes the drags
// that would otherwise go to a scroll view behind it.
//
// Its handlers run the calls added for their kind (scene data: a field per kind, "select",
// "deselect", "pointerClick", ... holding listener calls), in the order added. Subclasses
// override the kinds they turn into calls of their own; an override that does not call the base
// runs no added calls for its kind.

#include <array>
#include <functional>
#include <vector>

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
  enum class Kind {
    PointerEnter,
    PointerExit,
    PointerDown,
    PointerUp,
    PointerClick,
    InitializePotentialDrag,
    BeginDrag,
    Drag,
    EndDrag,
    Drop,
    Scroll,
    Select,
    Deselect,
    UpdateSelected,
    Move,
    Submit,
    Cancel,
  };
  static constexpr size_t kKindCount = static_cast<size_t>(Kind::Cancel) + 1;
  // The scene field of each kind: "pointerEnter", ..., "select", "deselect", ..., "cancel".
  static const char* KindFieldName(Kind kind);

  void AddTrigger(Kind kind, std::function<void()> call);
  size_t TriggerCount(Kind kind) const { return triggers_[static_cast<size_t>(kind)].size(); }

  void OnPointerEnter(const PointerEvent&) override { Fire(Kind::PointerEnter); }
  void OnPointerExit(const PointerEvent&) override { Fire(Kind::PointerExit); }
  void OnPointerDown(const PointerEvent&) override { Fire(Kind::PointerDown); }
  void OnPointerUp(const PointerEvent&) override { Fire(Kind::PointerUp); }
  void OnPointerClick(const PointerEvent&) override { Fire(Kind::PointerClick); }
  void OnInitializePotentialDrag(PointerEvent&) override { Fire(Kind::InitializePotentialDrag); }
  void OnBeginDrag(const PointerEvent&) override { Fire(Kind::BeginDrag); }
  void OnDrag(const PointerEvent&) override { Fire(Kind::Drag); }
  void OnEndDrag(const PointerEvent&) override { Fire(Kind::EndDrag); }
  void OnDrop(const PointerEvent&) override { Fire(Kind::Drop); }
  void OnScroll(const PointerEvent&) override { Fire(Kind::Scroll); }
  void OnSelect(const BaseEvent&) override { Fire(Kind::Select); }
  void OnDeselect(const BaseEvent&) override { Fire(Kind::Deselect); }
  void OnUpdateSelected(const BaseEvent&) override { Fire(Kind::UpdateSelected); }
  void OnMove(const AxisEvent&) override { Fire(Kind::Move); }
  void OnSubmit(const BaseEvent&) override { Fire(Kind::Submit); }
  void OnCancel(const BaseEvent&) override { Fire(Kind::Cancel); }

 private:
  void Fire(Kind kind);
  std::array<std::vector<std::function<void()>>, kKindCount> triggers_;
};

}  // namespace engine
