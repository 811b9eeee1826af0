/*
 * Inspects the vertices that a bold text effect and a tiling image produce, comparing meshes built
 * directly from the controls without drawing them. For the effect, a label is built with it off
 * and on, and the extra vertices are matched to the characters that should be thicker. The image
 * tests change the node's size and check that the uv rectangle follows from size divided by
 * texture size. Both rest on six vertices per quad, which fixes the sizes and index ranges
 * expected below.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/ui/text.h"
#include "shell/ui/bold_text_effect.h"
#include "shell/ui/tiled_image.h"
#include "ui_fixture.h"

namespace shell::testing {
namespace {

class EffectsTest : public UiFixture {
 protected:
  // A label with a chosen text and size; the default height of 40 is what the truncation cases
  // rely on.
  engine::Text* Label(const std::string& text, float w = 400, float h = 40) {
    engine::Node* node = Rect(root_, "label", 0, 0, w, h);
    // The node arrives with an Image, which is switched off to leave the text as its only active
    // graphic.
    node->GetComponent<engine::Image>()->SetEnabled(false);
    auto* label = node->AddComponent<engine::Text>();
    label->SetText(text);
    return label;
  }
  // Half-open, like the runs it describes: Range(6, 12) is the six vertices of the second visible
  // character.
  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  }
};

// Two letters make 12 vertices, and each pass appends a copy of everything so far: 12, 24 and 48
// for strengths 0, 1 and 2. Disabling the effect brings back the bare 12.
TEST_F(EffectsTest, WholeLabelPassesDoubleTheStream) {
  for (int strength : {0, 1, 2}) {
    SCOPED_TRACE(strength);
    engine::Text* label = Label("ab");
    auto* bold = label->GetNode()->AddComponent<BoldTextEffect>();
    bold->Strength = strength;
    EXPECT_EQ(label->BuildMesh().size(), 12u << strength);
    bold->SetEnabled(false);
    EXPECT_EQ(label->BuildMesh().size(), 12u);
    engine::Object::Destroy(label->GetNode());
    Step();
  }
}

TEST_F(EffectsTest, RunTable) {
  // Visible character k owns vertices 6k to 6k + 5, while tags and line breaks own none. In
  // "xyzwv" the run "yz" is therefore 6 to 17 and "v" is 24 to 29.
  struct Case {
    const char* name;
    const char* rich;
    const char* shown;
    std::vector<int> thick;  // vertex indices recoloured by the passes
    bool truncate = false;
  } cases[] = {
      {"plain, no tags", "abc", "abc", {}},
      {"two runs", "x<b>yz</b>w<b>v</b>", "xyzwv",
       [] {
         auto v = Range(6, 18);
         for (int i = 24; i < 30; ++i) v.push_back(i);
         return v;
       }()},
      {"unpaired second begin", "x<b>y</b>z<b>w", "xyzw", Range(6, 12)},
      {"end first is a reversed run", "</b>x<b>y", "xy", {}},
      // The i-th "<b>" pairs with the i-th "</b>": runs ab and bc.
      {"nested pairs by order", "<b>a<b>b</b>c</b>", "abc",
       [] {
         auto v = Range(0, 12);
         // The letter b belongs to both runs, so vertices 6 to 11 are listed, and copied, twice.
         for (int i = 6; i < 18; ++i) v.push_back(i);
         return v;
       }()},
      {"empty run", "a<b></b>b", "ab", {}},
      {"other tags emit no quads", "<color=red>x</color><b>y</b>", "<color=red>x</color>y", Range(6, 12)},
      {"CJK counts characters, not bytes", "\xE4\xB8\xAD<b>\xE6\x96\x87</b>", "\xE4\xB8\xAD\xE6\x96\x87",
       Range(6, 12)},
      // Two lines fit the 40-unit rect; the bold run on the third line has no quads to thicken.
      {"past truncation", "a\nb\n<b>c</b>", "a\nb\nc", {}, true},
      {"run reaching past truncation is clamped", "a\n<b>b\nc</b>", "a\nb\nc", Range(6, 12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Text* label = Label("");
    if (c.truncate) label->SetVerticalOverflow(engine::Text::VerticalOverflow::Truncate);
    auto* bold = label->GetNode()->AddComponent<BoldTextEffect>();
    bold->Strength = 1;
    bold->SetText(c.rich);  // before the first rebuild: kept
    EXPECT_EQ(label->GetText(), c.shown);
    // The mesh without the effect is the reference. Only the enabled state differs between the two
    // builds, so any extra vertices come from the passes.
    bold->SetEnabled(false);
    auto plain = label->BuildMesh();
    bold->SetEnabled(true);
    auto thick = label->BuildMesh();
    EXPECT_EQ(thick.size(), plain.size() + c.thick.size());
    // Stops before the loop below could index past the end of a mesh that came out too short.
    ASSERT_GE(thick.size(), plain.size());
    // Offsets are zero: the copies, appended in pass order, sit where the thickened vertices are.
    for (size_t i = 0; i < c.thick.size(); ++i)
      EXPECT_EQ(thick[plain.size() + i].position, plain[c.thick[i]].position);
    engine::Object::Destroy(label->GetNode());
    Step();
  }
}

TEST_F(EffectsTest, AlphaTable) {
  struct Case {
    float alpha;
    float label_alpha;
    int expected;
  } cases[] = {{1, 1, 255}, {0.5f, 1, 127}, {1.5f, 1, 255} /* clamped; wrapping would give 126 */,
               {0, 1, 0},   {-1, 1, 0},     {1, 0.5f, 64} /* label and glyph alpha 128: 128 x 128 / 255 */};
  // 0.5 * 255 = 127.5 is cut to 127, not rounded up. Values outside 0 to 1 are clamped before the
  // conversion to a byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    engine::Text* label = Label("a");
    label->SetColor({1, 0, 0, c.label_alpha});
    auto* bold = label->GetNode()->AddComponent<BoldTextEffect>();
    bold->Strength = 1;
    bold->Alpha = c.alpha;
    auto mesh = label->BuildMesh();
    ASSERT_EQ(mesh.size(), 12u);
    // The pass recolours the original vertices at the front and appends untouched copies behind
    // them, so index 0 shows the effect's colour and index 6 the label's own.
    engine::Color32 recoloured = engine::Color32::From(mesh[0].color);
    EXPECT_EQ(recoloured.a, c.expected);
    EXPECT_EQ(recoloured.r, 255);
    EXPECT_EQ(mesh[6].color, label->GetColor());  // the copy is unchanged
    engine::Object::Destroy(label->GetNode());
    Step();
  }
  // No label: black.
  engine::Node* empty = Rect(root_, "empty", 0, 0, 10, 10);
  // This node has no Text, so the effect has no label to take its colour from or pass its text to.
  auto* lone = empty->AddComponent<BoldTextEffect>();
  EXPECT_EQ(lone->effectColor(), (engine::Color32{0, 0, 0, 255}));
  lone->SetText("<b>x</b>");  // no label: nothing to set, no crash
  EXPECT_EQ(lone->RichText, "<b>x</b>");
}

TEST_F(EffectsTest, ShadowPassClampsItsRange) {
  BoldTextEffect bold;
  std::vector<engine::UiVertex> verts(12);
  // The end of 100 is cut to the 12 vertices present, so 6 to 11 are copied and the size becomes
  // 18.
  bold.ApplyShadowZeroAlloc(verts, {}, 6, 100, 0, 0);
  EXPECT_EQ(verts.size(), 18u);
  // A start of -5 becomes 0, so three vertices are copied, making 21. The offset moves the
  // originals, which is why vertex 0 now sits at (1, 2).
  bold.ApplyShadowZeroAlloc(verts, {}, -5, 3, 1, 2);
  EXPECT_EQ(verts.size(), 21u);
  EXPECT_EQ(verts[0].position, (engine::Vec2{1, 2}));
  bold.ApplyShadowZeroAlloc(verts, {}, 9, 4, 0, 0);  // reversed: nothing
  EXPECT_EQ(verts.size(), 21u);
}

TEST_F(EffectsTest, TiledImageUvRectAndMultiplesTable) {
  // Declared outside the loop because the images receive only its address; it has to outlive them.
  engine::Texture texture;
  texture.width = 64;
  texture.height = 64;
  struct Case {
    const char* name;
    void (*apply)(TiledImage&);
    engine::Vec2 size;
    engine::Rect uv;
  } cases[] = {
      {"size 256 x 64",
       [](TiledImage& t) {
         // Resizing the transform directly must update the uv rectangle as well: 256 / 64 = 4
         // repeats across.
         t.GetNode()->GetTransform().SetSizeDelta({256, 64});
       },
       {256, 64},
       {0, 0, 4, 1}},
      {"width x2", [](TiledImage& t) { t.SetWidthMultiple(2); }, {200, 32}, {0, 0, 200 / 64.0f, 0.5f}},
      {"height x3", [](TiledImage& t) { t.SetHeightMultiple(3); }, {16, 120}, {0, 0, 0.25f, 120 / 64.0f}},
      // The width from the native width (not its height): (100, 40) x (2, 3) = (200, 120).
      {"both (2, 3)",
       [](TiledImage& t) { t.SetWidthAndHeightMultiple(2, 3); },
       {200, 120},
       {0, 0, 200 / 64.0f, 120 / 64.0f}},
      {"half",
       [](TiledImage& t) { t.SetWidthAndHeightMultiple(0.5f, 0.5f); },
       {50, 20},
       {0, 0, 50 / 64.0f, 20 / 64.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Node* node = engine::Node::Create(world_, "tiles", root_);
    node->GetTransform().SetSizeDelta({16, 32});
    auto* tiled = node->AddComponent<TiledImage>();
    tiled->SetTexture(&texture);
    // The native size differs from both the 16 x 32 node and the 64 x 64 texture, so a multiple
    // taken from the wrong base shows up. Width x2 gives 100 * 2 = 200 and keeps the height at 32.
    tiled->nativeSize = {100, 40};
    c.apply(*tiled);
    EXPECT_EQ(node->GetTransform().SizeDelta(), c.size);
    EXPECT_EQ(tiled->UvRect(), c.uv);
    auto mesh = tiled->BuildMesh();
    // Still a single quad: the repeats come from uv values above 1, not from more geometry.
    ASSERT_EQ(mesh.size(), 6u);
    EXPECT_EQ(mesh[2].uv, (engine::Vec2{c.uv.width, c.uv.height}));  // upper-right corner
    engine::Object::Destroy(node);
    Step();
  }
  // Without a texture the uv rect is left alone.
  auto* bare = engine::Node::Create(world_, "bare", root_)->AddComponent<TiledImage>();
  // With no texture there is nothing to divide by, so a rectangle set by hand survives the resize.
  bare->SetUvRect({0, 0, 3, 3});
  bare->GetNode()->GetTransform().SetSizeDelta({500, 500});
  EXPECT_EQ(bare->UvRect(), (engine::Rect{0, 0, 3, 3}));
}

}  // namespace
}  // namespace shell::testing
