/*
 * Turns a label's string into quads of fixed width, one for each visible code point. Layout does
 * the walking and hands each quad to a callback; PopulateMesh turns the quads into vertices and
 * QuadsBefore counts them, so the two agree on what is drawn. RichTagLength tells Layout which
 * characters to skip as tags.
 */
#include "engine/ui/text.h"

#include <cctype>

#include "engine/core/node.h"
#include "engine/core/utf8.h"

namespace engine {

// Returns the tag's length, or 0 if the text here is to be drawn: "<size=20>" gives 9. Tags need
// not be paired.
size_t Text::RichTagLength(std::u32string_view text, size_t pos) {
  if (pos >= text.size() || text[pos] != U'<') return 0;
  std::u32string_view rest = text.substr(pos);
  for (std::u32string_view plain : {U"<b>", U"</b>", U"<i>", U"</i>", U"</color>", U"</size>"})
    if (rest.starts_with(plain)) return plain.size();
  for (std::u32string_view open : {U"<color=", U"<size="}) {
    if (!rest.starts_with(open)) continue;
    size_t close = rest.find(U'>', open.size());
    if (close == std::u32string_view::npos || close == open.size()) return 0;
    for (size_t i = open.size(); i < close; ++i) {
      char32_t c = rest[i];
      if (c == U'<' || c == U'\n') return 0;
      if (open == U"<size=" && (c < U'0' || c > U'9')) return 0;
    }
    return close + 1;
  }
  return 0;
}

// Lines break only at a newline, never at the rect's width.
template <class F>
void Text::Layout(F&& quad) const {
  Node* node = GetNode();
  if (!node) return;
  Rect r = node->GetTransform().LocalRect();
  float size = static_cast<float>(font_size_ > 0 ? font_size_ : 0);
  float advance = size * 0.6f;
  float x = r.x, top = r.y + r.height;
  bool truncate = vertical_overflow_ == VerticalOverflow::Truncate;
  std::u32string text = Utf8ToCodePoints(text_);
  for (size_t i = 0; i < text.size(); ++i) {
    if (rich_text_) {
      if (size_t tag = RichTagLength(text, i); tag > 0) {
        // One less than the tag, because the loop adds the last step.
        i += tag - 1;
        continue;
      }
    }
    if (text[i] == U'\n') {
      x = r.x;
      top -= size * 1.2f;
      continue;
    }
    // The small tolerance keeps a line that fits exactly from being lost to rounding.
    if (!(truncate && top - size < r.y - 1e-3f)) quad(static_cast<int>(i), Rect{x, top - size, advance, size});
    x += advance;
  }
}

void Text::PopulateMesh(std::vector<UiVertex>& out) const {
  Color c = GetColor();
  out.reserve(out.size() + text_.size() * 6);  // bytes bound the characters
  Layout([&](int, Rect q) { AddQuad(out, q, c); });
}

std::vector<int> Text::QuadsBefore() const {
  size_t n = Utf8ToCodePoints(text_).size();
  std::vector<int> drawn(n + 1, 0);
  Layout([&](int index, Rect) {
    if (index >= 0 && static_cast<size_t>(index) < n) drawn[index] = 1;
  });
  int count = 0;
  for (size_t i = 0; i <= n; ++i) {
    // The mark must be read before the running count overwrites it: marks 1, 1, 0 become 0, 1, 2.
    int d = drawn[i];
    drawn[i] = count;
    count += d;
  }
  return drawn;
}

}  // namespace engine
