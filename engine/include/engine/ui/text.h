#pragma once
// A text label. Its vertex stream has six vertices (one quad) per drawn character, blanks
// included: characters are laid out left to right from the rect's upper-left corner, 0.6 x the
// font size wide, lines (at '\n') one font size and a fifth apart. With rich text on, the
// recognised tags (<b>, </b>, <i>, </i>, <color=...>, </color>, <size=...>, </size>) take no
// room and no quad; anything else is drawn as it stands. With vertical truncation, characters
// on a line whose bottom lies below the rect emit no quad.

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/graphic.h"

namespace engine {

class Text : public Graphic {
 public:
  enum class VerticalOverflow { Overflow, Truncate };

  Text() { SetRaycastTarget(false); }
  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  int FontSize() const { return font_size_; }
  void SetFontSize(int size) { font_size_ = size; }
  bool SupportRichText() const { return rich_text_; }
  void SetSupportRichText(bool on) { rich_text_ = on; }
  VerticalOverflow GetVerticalOverflow() const { return vertical_overflow_; }
  void SetVerticalOverflow(VerticalOverflow v) { vertical_overflow_ = v; }

  // For each code point i of the text: the number of quads the label emits before it; one more
  // entry at the end holds the total. Characters that emit none (tags, line breaks, truncated
  // ones) repeat the count of the next quad.
  std::vector<int> QuadsBefore() const;
  // The length in code points of the recognised rich-text tag starting at `pos`, or 0.
  static size_t RichTagLength(std::u32string_view text, size_t pos);

 protected:
  void PopulateMesh(std::vector<UiVertex>& out) const override;

 private:
  // Calls quad(code point index, rect) for each character that is drawn.
  template <class F>
  void Layout(F&& quad) const;

  std::string text_;
  int font_size_ = 14;
  bool rich_text_ = true;
  VerticalOverflow vertical_overflow_ = VerticalOverflow::Overflow;
};

}  // namespace engine
