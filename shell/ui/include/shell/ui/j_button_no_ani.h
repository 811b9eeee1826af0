#pragma once
// JButton without the press shrink: no scale fields, nothing done when created (no
// RecordBtnDestroy either). Clicks go through the global click debounce like JButton's.

#include <cstdint>
#include <string>

#include "shell/ui/press_callback_button.h"

namespace shell {

class JButtonNoAni : public PressCallbackButton {
 public:
  JButtonNoAni();
  std::string TypeName() const override { return "JButtonNoAni"; }

  bool bDoRepeatClick = false;

 private:
  void OnClicked();
  const uint64_t record_id_;
};

}  // namespace shell
