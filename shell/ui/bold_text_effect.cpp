#include "shell/ui/bold_text_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/node.h"
#include "engine/core/utf8.h"

namespace shell {
namespace {

const std::u32string kBoldBegin = U"<b>";
const std::u32string kBoldEnd = U"</b>";

std::vector<int> FindAll(const std::u32string& text, const std::u32string& tag) {
  std::vector<int> out;
  for (size_t p = text.find(tag); p != std::u32string::npos; p = text.find(tag, p + tag.size()))
    out.push_back(static_cast<int>(p));
  return out;
}

}  // namespace

engine::Text* BoldTextEffect::TextComp() {
  if (!m_Text && GetNode()) m_Text = GetNode()->GetComponent<engine::Text>();
  return m_Text.Get();
}

engine::Color32 BoldTextEffect::effectColor() {
  engine::Text* text = TextComp();
  return text ? engine::Color32::From(text->GetColor()) : engine::Color32{0, 0, 0, 255};
}

void BoldTextEffect::ApplyShadowZeroAlloc(std::vector<engine::UiVertex>& verts, engine::Color32 color,
                                          int start, int end, float x, float y) const {
  int count = static_cast<int>(verts.size());
  start = std::clamp(start, 0, count);
  end = std::clamp(end, start, count);
  const size_t n = static_cast<size_t>(end - start);
  if (verts.capacity() < verts.size() + n) verts.reserve(verts.size() + n);
  // Unchanged copies to the end (the room is there: no reallocation moves the source), then the
  // originals moved and recoloured.
  for (int i = start; i < end; ++i) verts.push_back(verts[i]);
  engine::UiVertex* data = verts.data();
  // Glyph vertices share a few colours: convert each distinct one once.
  engine::Color last_in{-1, -1, -1, -1};
  engine::Color last_out;
  const engine::Vec2 offset{x, y};
  for (engine::UiVertex* v = data + start; v != data + end; ++v) {
    v->position += offset;
    // Bitwise: cheaper than four float compares, and a NaN colour still converts once.
    if (std::memcmp(&v->color, &last_in, sizeof last_in) != 0) {
      last_in = v->color;
      engine::Color32 vc = engine::Color32::From(v->color);
      int mixed = color.a * vc.a / 255;
      double a = std::trunc(mixed * static_cast<double>(Alpha));
      // Clamped, not wrapped: an Alpha above 1 must not turn an opaque glyph see-through.
      uint8_t alpha = static_cast<uint8_t>(std::isnan(a) ? 0 : std::clamp(a, 0.0, 255.0));
      last_out = engine::Color32{color.r, color.g, color.b, alpha}.ToColor();
    }
    v->color = last_out;
  }
}

void BoldTextEffect::ModifyMesh(engine::VertexHelper& vh) {
  if (!IsActiveAndEnabled()) return;
  // The passes work on the mesh's own list: the same as copying it out and refilling the mesh
  // with the result, without the two copies.
  std::vector<engine::UiVertex>& verts = vh.Stream();
  engine::Color32 color = effectColor();
  int passes = std::max(0, Strength);
  if (!text_set_ || RichText.empty()) {
    // Room for every pass at once: the list then grows its storage at most once per rebuild.
    if (passes < 20) verts.reserve(verts.size() << passes);
    for (int p = 0; p < passes; ++p)
      ApplyShadowZeroAlloc(verts, color, 0, static_cast<int>(verts.size()), 0, 0);
  } else {
    int own = static_cast<int>(verts.size());
    std::vector<int> quads;
    if (engine::Text* text = TextComp()) quads = text->QuadsBefore();
    auto vertex_at = [&](int stripped) {
      if (quads.empty()) return 0;
      int q = quads[std::clamp(stripped, 0, static_cast<int>(quads.size()) - 1)];
      return std::min(q * 6, own);
    };
    size_t runs = std::min(stripped_begin_.size(), stripped_end_.size());
    for (size_t i = 0; i < runs; ++i) {
      int s = vertex_at(stripped_begin_[i]), e = vertex_at(stripped_end_[i]);
      if (s >= e) continue;
      for (int p = 0; p < passes; ++p) ApplyShadowZeroAlloc(verts, color, s, e, 0, 0);
    }
  }
}

void BoldTextEffect::SetText(const std::string& text) {
  RichText = text;
  text_set_ = true;
  std::u32string cps = engine::Utf8ToCodePoints(text);
  begin = FindAll(cps, kBoldBegin);
  end = FindAll(cps, kBoldEnd);
  // Every tag occurrence, by position, to map positions into the text without tags.
  std::vector<std::pair<int, int>> tags;  // position, length
  for (int p : begin) tags.push_back({p, static_cast<int>(kBoldBegin.size())});
  for (int p : end) tags.push_back({p, static_cast<int>(kBoldEnd.size())});
  std::sort(tags.begin(), tags.end());
  auto stripped = [&](int pos) {
    int removed = 0;
    for (auto [p, len] : tags)
      if (p < pos) removed += len;
    return pos - removed;
  };
  stripped_begin_.clear();
  stripped_end_.clear();
  for (int p : begin) stripped_begin_.push_back(stripped(p));
  for (int p : end) stripped_end_.push_back(stripped(p));
  std::u32string shown;
  shown.reserve(cps.size());
  size_t next_tag = 0;
  for (size_t i = 0; i < cps.size();) {
    if (next_tag < tags.size() && static_cast<size_t>(tags[next_tag].first) == i) {
      i += tags[next_tag++].second;
      continue;
    }
    shown.push_back(cps[i++]);
  }
  std::string utf8;
  for (char32_t c : shown) engine::AppendUtf8(utf8, c);
  if (engine::Text* label = TextComp()) label->SetText(std::move(utf8));
}

}  // namespace shell
