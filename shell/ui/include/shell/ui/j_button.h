#pragma once
// A button that shrinks while pressed, plays a click sound and sends its clicks through the
// global click debounce (util_ui.h).
//
//   created      initScaleNum = the node's local x scale; a RecordBtnDestroy is added to the node
//   down         when interactable: scaleNum 0 becomes 1.15, then the local scale is
//                initScaleNum * scaleNum * 0.78 in x and y, 1 in z (no tween)
//   up           when interactable: initScaleNum in x and y, 1 in z (exit leaves the scale alone:
//                the pressed button gets the up even when released outside it)
//   click        without onClickHanlder nothing; else playAudio, then the debounced click
//                handler with this button's own identity

#include <cstdint>
#include <string>

#include "shell/ui/press_callback_button.h"

namespace shell {

class JButton : public PressCallbackButton {
 public:
  JButton();
  std::string TypeName() const override { return "JButton"; }

  bool bDoRepeatClick = false;
  float scaleNum = 1.15f;
  float initScaleNum = 1;

 protected:
  void OnCreate() override;
  void PressFeedback() override;
  void ReleaseFeedback() override;

 private:
  void OnClicked();
  const uint64_t record_id_;
};

}  // namespace shell
