#include "shell/ui/nested_scroll_rect.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"

namespace shell {

void NestedScrollRect::OnCreate() {
  Resolve();
  if (!anotherScrollRect)
    engine::Log::Error(fmt::format("NestedScrollRect on \"{}\": no outer scroll view (none set, none above)",
                                   GetNode()->Name()));
}

void NestedScrollRect::Resolve() {
  if (!thisScrollRect) thisScrollRect = GetNode()->GetComponent<engine::ScrollRect>();
  if (anotherScrollRect) return;
  if (engine::Node* node = another_node_.Get()) {
    anotherScrollRect = node->GetComponent<engine::ScrollRect>();
    if (anotherScrollRect) return;
  }
  // The first scroll view walking up is the node's own; the next one is the outer view.
  for (engine::Node* n = GetNode(); n; n = n->Parent()) {
    engine::ScrollRect* found = n->GetComponent<engine::ScrollRect>();
    if (found && found != thisScrollRect.Get()) {
      anotherScrollRect = found;
      return;
    }
  }
}

void NestedScrollRect::OnBeginDrag(const engine::PointerEvent& event) {
  Resolve();
  engine::ScrollRect* outer = anotherScrollRect.Get();
  if (!outer) return;
  outer->OnBeginDrag(event);
  engine::ScrollRect* inner = thisScrollRect.Get();
  // Strictly between 45 and 135 degrees from upright is |dx| > |dy|: exact, where comparing an
  // angle computed from the components would round either way at 45 degrees.
  bool sideways = std::abs(event.delta.x) > std::abs(event.delta.y);
  bool inner_moves = sideways ? !thisIsUpAndDown : thisIsUpAndDown;
  if (inner) inner->SetEnabled(inner_moves);
  outer->SetEnabled(!inner_moves);
}

void NestedScrollRect::OnDrag(const engine::PointerEvent& event) {
  if (engine::ScrollRect* outer = anotherScrollRect.Get()) outer->OnDrag(event);
}

void NestedScrollRect::OnEndDrag(const engine::PointerEvent& event) {
  engine::ScrollRect* outer = anotherScrollRect.Get();
  if (outer) outer->OnEndDrag(event);
  if (outer) outer->SetEnabled(true);
  if (engine::ScrollRect* inner = thisScrollRect.Get()) inner->SetEnabled(true);
}

}  // namespace shell
