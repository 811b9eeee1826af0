/*
 * Sends clicks to a script callback through the shared debounce.
 */
#include "shell/ui/j_button_no_ani.h"

#include "engine/core/node.h"
#include "shell/ui/util_ui.h"

namespace shell {

JButtonNoAni::JButtonNoAni() : record_id_(UtilUi::NewRecordId()) {
  OnClick().AddListener([this] { OnClicked(); });
}

void JButtonNoAni::OnClicked() {
  if (!onClickHanlder) return;
  // Runs before the debounce, so rejected clicks reach it too.
  playAudio();
  UtilUi::DebouncedClick(GetNode(), GetNode(), {record_id_, ClickHandlerId::ButtonClick}, onClickHanlder);
}

}  // namespace shell
