#pragma once
// A text label.

#include <string>

#include "engine/ui/graphic.h"

namespace engine {

class Text : public Graphic {
 public:
  Text() { SetRaycastTarget(false); }
  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  int FontSize() const { return font_size_; }
  void SetFontSize(int size) { font_size_ = size; }

 private:
  std::string text_;
  int font_size_ = 14;
};

}  // namespace engine
