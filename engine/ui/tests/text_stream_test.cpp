/*
 * Checks how many vertices a text label produces and how mesh effects then alter them. The first
 * test runs a table of strings through BuildMesh and QuadsBefore, covering rich text tags, line
 * breaks, multi-byte characters and cut-off lines. The second adds effect components to a label's
 * node and follows the vertex count through repeated rebuilds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/text.h"
#include "engine/ui/vertex_helper.h"

namespace engine {
namespace {

class TextStreamTest : public ::testing::Test {
 protected:
  Text* Label(float w, float h) {
    Node* node = Node::Create(world_, "label");
    node->GetTransform().SetSizeDelta({w, h});
    return node->AddComponent<Text>();
  }
  World world_;
};

TEST_F(TextStreamTest, SixVerticesPerDrawnCharacterTable) {
  // quads_before holds, for each code point and once more for the end, the quads drawn ahead of
  // it; an empty list skips the check. In "x<b>y</b>" the x is drawn first, so indices 1 to 4 read
  // 1, and everything after the y reads 2.
  struct Case {
    const char* text;
    bool rich;
    bool truncate;
    size_t quads;
    std::vector<int> quads_before;
  } cases[] = {
      {"ab c", true, false, 4, {0, 1, 2, 3, 4}},  // blanks take a quad
      {"a\nb", true, false, 2, {0, 1, 1, 2}},     // line breaks do not
      {"x<b>y</b>", true, false, 2, {0, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
      {"<color=#00ff00>ok</color>", true, false, 2, {}},
      {"<size=20>a</size><i>b</i>", true, false, 2, {}},
      {"x<b>y</b>", false, false, 9, {}},      // rich text off: tags are text
      {"<colour=red>a", true, false, 13, {}},  // not a recognised tag
      {"<size=big>a", true, false, 11, {}},    // size takes digits only
      {"<color=>a", true, false, 9, {}},
      {"\xE4\xB8\xAD\xE6\x96\x87", true, false, 2, {0, 1, 2}},  // one quad per code point, not per byte
      // 40 units high at size 14: lines at 14 and 30.8 fit, the third (47.6) is cut.
      {"a\nb\nc", true, true, 2, {0, 1, 1, 2, 2, 2}},
      {"a\nb\nc", true, false, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text* label = Label(200, 40);
    label->SetText(c.text);
    label->SetSupportRichText(c.rich);
    label->SetVerticalOverflow(c.truncate ? Text::VerticalOverflow::Truncate
                                          : Text::VerticalOverflow::Overflow);
    EXPECT_EQ(label->BuildMesh().size(), c.quads * 6);
    if (!c.quads_before.empty()) { EXPECT_EQ(label->QuadsBefore(), c.quads_before); }
  }
}

// Replaces the mesh with two copies of itself and counts its runs.
struct Doubler : MeshEffect {
  void ModifyMesh(VertexHelper& vh) override {
    std::vector<UiVertex> stream;
    vh.GetUIVertexStream(stream);
    // A separate copy is needed, since inserting a vector's own range into itself is not allowed.
    std::vector<UiVertex> twice = stream;
    twice.insert(twice.end(), stream.begin(), stream.end());
    vh.Clear();
    vh.AddUIVertexTriangleStream(twice);
    ++runs;
  }
  int runs = 0;
};

TEST_F(TextStreamTest, MeshEffectsRunInComponentOrderOnEveryRebuild) {
  Text* label = Label(200, 40);
  label->SetText("ab");
  auto* first = label->GetNode()->AddComponent<Doubler>();
  auto* outline = label->GetNode()->AddComponent<Outline>();
  size_t base = 0;
  // Doubled (24), then outlined (x5).
  EXPECT_EQ(label->BuildMesh(&base).size(), 120u);
  // The base size counts vertices before the effects: two characters of six each.
  EXPECT_EQ(base, 12u);
  EXPECT_EQ(label->BuildMesh().size(), 120u);
  EXPECT_EQ(first->runs, 2);
  first->SetEnabled(false);
  // A disabled effect is skipped, which leaves 12 * 5.
  EXPECT_EQ(label->BuildMesh().size(), 60u);
  (void)outline;
  VertexHelper vh;
  vh.AddUIVertexTriangleStream(std::vector<UiVertex>(7));
  EXPECT_EQ(vh.CurrentVertCount(), 6);  // the partial triangle is dropped
}

}  // namespace
}  // namespace engine
