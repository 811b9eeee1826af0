#pragma once
// A text label. Its vertex stream has six vertices (one quad) per drawn character: characters
// are laid out left to right from the rect's upper-left corner, 0.6 x the font size wide, lines
// (at '\n') one font size and a fifth apart; blanks take room but no quad.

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

 protected:
  void PopulateMesh(std::vector<UiVertex>& out) const override;

 private:
  std::string text_;
  int font_size_ = 14;
};

}  // namespace engine
