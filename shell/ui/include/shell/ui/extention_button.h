#pragma once
// A button with an optional press shrink (isScale, as JButton's) and a click sound; its clicks
// bypass the debounce: with onClickHanlder set, playAudio then onClickHanlder(name). No touch
// test, nothing recorded, no RecordBtnDestroy.

#include <string>

#include "shell/ui/press_callback_button.h"

namespace shell {

class ExtentionButton : public PressCallbackButton {
 public:
  ExtentionButton();
  std::string TypeName() const override { return "ExtentionButton"; }

  bool isScale = true;
  float scaleNum = 1.15f;
  float initScaleNum = 1;

 protected:
  void OnCreate() override;
  void PressFeedback() override;
  void ReleaseFeedback() override;

 private:
  void OnClicked();
};

}  // namespace shell
