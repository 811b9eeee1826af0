/*
 * The constructor hooks the click, which stays silent, sound included, while onClickHanlder is
 * empty.
 */
#include "shell/ui/extention_button.h"

#include "engine/core/node.h"

namespace shell {

ExtentionButton::ExtentionButton() {
  OnClick().AddListener([this] { OnClicked(); });
}

// Read once at creation; later changes to the node's scale do not alter this base.
void ExtentionButton::OnCreate() { initScaleNum = GetNode()->GetTransform().LocalScale().x; }

void ExtentionButton::PressFeedback() {
  if (isScale) ShrinkForPress(initScaleNum, scaleNum);
}

void ExtentionButton::ReleaseFeedback() {
  if (isScale) RestoreScale(initScaleNum);
}

void ExtentionButton::OnClicked() {
  if (!onClickHanlder) return;
  playAudio();
  CallWithName(onClickHanlder);
}

}  // namespace shell
