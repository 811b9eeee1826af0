/*
 * Forwards pointer down and click events to optional callbacks.
 */
#include "shell/ui/j_pointer_down.h"

namespace shell {

void JPointerDown::OnPointerDown(const engine::PointerEvent& event) {
  if (!onPointerDownHanlder) return;
  // The copy stays alive if the callback replaces or clears the member.
  auto call = onPointerDownHanlder;
  call(event);
}

void JPointerDown::OnPointerClick(const engine::PointerEvent& event) {
  if (!onPointerClickHanlder) return;
  auto call = onPointerClickHanlder;
  call(event);
}

}  // namespace shell
