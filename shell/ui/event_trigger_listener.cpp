/*
 * Each engine event handler passes its slot and arguments to CallSlot, which ignores an empty slot
 * and otherwise runs a copy of it. Handlers are found or created per node through Get, and callers
 * then fill the public slots directly.
 */
#include "shell/ui/event_trigger_listener.h"

#include "engine/core/node.h"

namespace shell {

// Reuses an existing listener, so repeated calls for one node share the same slots, and filling a
// slot replaces what an earlier caller put there.
EventTriggerListener* EventTriggerListener::Get(engine::Node* go) {
  if (!go) return nullptr;
  if (auto* listener = go->GetComponent<EventTriggerListener>()) return listener;
  return go->AddComponent<EventTriggerListener>();
}

// A slot may replace itself (or destroy this listener) while it runs: call a copy.
template <class Slot, class... Args>
static void CallSlot(const Slot& slot, Args&&... args) {
  if (!slot) return;
  // Assigning to a std::function while it runs would destroy the captures it is still using. The
  // arguments are already evaluated, and the listener is not touched after the call.
  Slot call = slot;
  call(std::forward<Args>(args)...);
}

void EventTriggerListener::OnPointerClick(const engine::PointerEvent& e) { CallSlot(onClick, GetNode(), e); }
void EventTriggerListener::OnPointerDown(const engine::PointerEvent& e) { CallSlot(onDown, GetNode(), e); }
void EventTriggerListener::OnPointerEnter(const engine::PointerEvent& e) { CallSlot(onEnter, GetNode(), e); }
void EventTriggerListener::OnPointerExit(const engine::PointerEvent& e) { CallSlot(onExit, GetNode(), e); }
void EventTriggerListener::OnPointerUp(const engine::PointerEvent& e) { CallSlot(onUp, GetNode(), e); }
void EventTriggerListener::OnSelect(const engine::BaseEvent&) { CallSlot(onSelect, GetNode()); }
void EventTriggerListener::OnDeselect(const engine::BaseEvent&) { CallSlot(onDeselect, GetNode()); }
void EventTriggerListener::OnUpdateSelected(const engine::BaseEvent&) { CallSlot(onUpdateSelect, GetNode()); }
// Drag, drop and move slots get the event alone; a handler that needs the node must capture it.
void EventTriggerListener::OnBeginDrag(const engine::PointerEvent& e) { CallSlot(onBeginDrag, e); }
void EventTriggerListener::OnDrag(const engine::PointerEvent& e) { CallSlot(onDrag, e); }
void EventTriggerListener::OnDrop(const engine::PointerEvent& e) { CallSlot(onDrop, e); }
void EventTriggerListener::OnEndDrag(const engine::PointerEvent& e) { CallSlot(onEndDrag, e); }
void EventTriggerListener::OnMove(const engine::AxisEvent& e) { CallSlot(onMove, e); }

}  // namespace shell
