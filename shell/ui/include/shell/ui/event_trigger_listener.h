#pragma once
// A per-node event listener: turns the engine's pointer, selection, drag and move events on its
// node into calls of up to thirteen replaceable handler slots. It takes every event kind (see
// engine::EventTrigger), filled slot or not, so drags on its node never reach a scroll view
// behind it. Scroll, potential drag, submit and cancel keep the base's (empty) handling.
//
// An empty slot ignores its event. The node a slot receives is the listener's own. Frame loop
// only: slots are called during the input phase.

#include <functional>
#include <string>

#include "engine/ui/event_trigger.h"
#include "engine/ui/pointer_event.h"

namespace shell {

class EventTriggerListener : public engine::EventTrigger {
 public:
  using VoidDelegate = std::function<void(engine::Node* go)>;
  using VoidPointerDelegate = std::function<void(const engine::PointerEvent& eventData)>;
  using VoidPointerGoDelegate = std::function<void(engine::Node* go, const engine::PointerEvent& eventData)>;
  using VoidAxisDelegate = std::function<void(const engine::AxisEvent& eventData)>;

  std::string TypeName() const override { return "EventTriggerListener"; }

  // The listener on `go`, added first when it has none; null for a null node.
  static EventTriggerListener* Get(engine::Node* go);

  VoidPointerGoDelegate onClick;
  VoidPointerGoDelegate onDown;
  VoidPointerGoDelegate onEnter;
  VoidPointerGoDelegate onExit;
  VoidPointerGoDelegate onUp;
  VoidDelegate onSelect;
  VoidDelegate onDeselect;
  VoidDelegate onUpdateSelect;
  VoidPointerDelegate onBeginDrag;
  VoidPointerDelegate onDrag;
  VoidPointerDelegate onDrop;
  VoidPointerDelegate onEndDrag;
  VoidAxisDelegate onMove;

  void OnPointerClick(const engine::PointerEvent& eventData) override;
  void OnPointerDown(const engine::PointerEvent& eventData) override;
  void OnPointerEnter(const engine::PointerEvent& eventData) override;
  void OnPointerExit(const engine::PointerEvent& eventData) override;
  void OnPointerUp(const engine::PointerEvent& eventData) override;
  void OnSelect(const engine::BaseEvent& eventData) override;
  void OnDeselect(const engine::BaseEvent& eventData) override;
  void OnUpdateSelected(const engine::BaseEvent& eventData) override;
  void OnBeginDrag(const engine::PointerEvent& eventData) override;
  void OnDrag(const engine::PointerEvent& eventData) override;
  void OnDrop(const engine::PointerEvent& eventData) override;
  void OnEndDrag(const engine::PointerEvent& eventData) override;
  void OnMove(const engine::AxisEvent& eventData) override;
};

}  // namespace shell
