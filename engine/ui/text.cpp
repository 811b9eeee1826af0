#include "engine/ui/text.h"

#include "engine/core/node.h"
#include "engine/core/utf8.h"

namespace engine {

void Text::PopulateMesh(std::vector<UiVertex>& out) const {
  Node* node = GetNode();
  if (!node) return;
  Rect r = node->GetTransform().LocalRect();
  float size = static_cast<float>(font_size_ > 0 ? font_size_ : 0);
  float advance = size * 0.6f;
  float x = r.x, top = r.y + r.height;
  for (char32_t cp : Utf8ToCodePoints(text_)) {
    if (cp == '\n') {
      x = r.x;
      top -= size * 1.2f;
      continue;
    }
    if (cp != ' ' && cp != '\t') AddQuad(out, {x, top - size, advance, size}, GetColor());
    x += advance;
  }
}

}  // namespace engine
