/*
 * Passes debounced clicks to a script callback with the node's name, and scales the node from its
 * creation size while pressed.
 */
#include "shell/ui/j_button.h"

#include "engine/core/node.h"
#include "shell/ui/record_btn_destroy.h"
#include "shell/ui/util_ui.h"

namespace shell {

JButton::JButton() : record_id_(UtilUi::NewRecordId()) {
  OnClick().AddListener([this] { OnClicked(); });
}

void JButton::OnCreate() {
  initScaleNum = GetNode()->GetTransform().LocalScale().x;
  GetNode()->AddComponent<RecordBtnDestroy>();
}

void JButton::PressFeedback() { ShrinkForPress(initScaleNum, scaleNum); }

void JButton::ReleaseFeedback() { RestoreScale(initScaleNum); }

void JButton::OnClicked() {
  if (!onClickHanlder) return;
  // Comes before the debounce, so a click that the debounce rejects still gets here.
  playAudio();
  UtilUi::DebouncedClick(GetNode(), GetNode(), {record_id_, ClickHandlerId::ButtonClick}, onClickHanlder);
}

}  // namespace shell
