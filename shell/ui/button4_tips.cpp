/*
 * Forwards a node's pointer down, up and click events to replaceable slots, each called with that
 * node; an empty slot is skipped.
 */
#include "shell/ui/button4_tips.h"

#include "engine/core/node.h"

namespace shell {

// Adds the component only when the node has none, so repeated calls share the same slots.
Button4Tips* Button4Tips::Get(engine::Node* go) {
  if (!go) return nullptr;
  if (auto* tips = go->GetComponent<Button4Tips>()) return tips;
  return go->AddComponent<Button4Tips>();
}

namespace {
void Call(const Button4Tips::VoidDelegate& slot, engine::Node* node) {
  if (!slot) return;
  auto call = slot;  // a slot may replace itself
  call(node);
}
}  // namespace

void Button4Tips::OnPointerDown(const engine::PointerEvent&) { Call(onDown, GetNode()); }
void Button4Tips::OnPointerUp(const engine::PointerEvent&) { Call(onUp, GetNode()); }
void Button4Tips::OnPointerClick(const engine::PointerEvent&) { Call(onClick, GetNode()); }

}  // namespace shell
