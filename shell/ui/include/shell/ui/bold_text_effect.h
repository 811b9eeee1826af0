#pragma once
// Makes the label on its node look bold by drawing its glyph quads again over recoloured
// copies: the whole label (while no text was set through SetText, or an empty one), or only the
// runs a rich text marks with "<b>" ... "</b>" (the i-th "<b>" pairs with the i-th "</b>").
// Run bounds are counted in characters as the label emits quads (rich-text tags and truncated
// characters emit none), clamped to the mesh; empty or reversed runs are skipped.
// Frame-loop thread only.

#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/vertex_helper.h"

namespace shell {

class BoldTextEffect : public engine::MeshEffect {
 public:
  std::string TypeName() const override { return "BoldTextEffect"; }

  float Alpha = 1;
  int Strength = 2;
  std::string RichText;
  engine::Ref<engine::Text> m_Text;
  // Code-point positions of "<b>" and "</b>" in RichText, in order.
  std::vector<int> begin;
  std::vector<int> end;

  engine::Text* TextComp();
  engine::Color32 effectColor();

  // Copies verts[start, end) to the end of the list and recolours the originals (moved by x, y)
  // in `color`, with alpha (color.a x vertex alpha / 255) x Alpha kept within 0..255.
  void ApplyShadowZeroAlloc(std::vector<engine::UiVertex>& verts, engine::Color32 color, int start, int end,
                            float x, float y) const;
  void ModifyMesh(engine::VertexHelper& vh) override;
  // Keeps `text` as RichText and gives the label the text without the bold tags (also before
  // the first mesh build, when the label is on the node).
  void SetText(const std::string& text);

 private:
  bool text_set_ = false;
  std::vector<int> stripped_begin_;  // the tags' positions in the text without tags
  std::vector<int> stripped_end_;
};

}  // namespace shell
