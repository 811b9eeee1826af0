/*
 * Types characters into an input field through simulated input and checks which of them a filter
 * component lets through. The fixture builds the field, a placeholder and two labels, hands field
 * and labels to the filter and attaches it. Text then travels from a scripted click and typing
 * through a tick into the field, where the tests read it back, and from there into the labels.
 * Other tests call the filter or the placeholder control directly, and log lines are counted where
 * a mistake should be reported once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "engine/core/utf8.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "shell/ui/input_del_emoji.h"

namespace shell {
namespace {

std::string Utf8(char32_t c) {
  std::string s;
  engine::AppendUtf8(s, c);
  return s;
}

class TextInputTest : public testing::ControlsFixture {
 protected:
  TextInputTest() {
    field_node_ = Rect(root_, "field", 0, 0, 400, 60);
    field_ = field_node_->AddComponent<engine::InputField>();
    placeholder_ = Rect(field_node_, "placeholder", 0, 0, 400, 60, false)->AddComponent<engine::Text>();
    field_->SetPlaceholderNode(placeholder_->GetNode());
    tex_ = Rect(root_, "tex", 0, 100, 400, 60, false)->AddComponent<engine::Text>();
    tex1_ = Rect(root_, "tex1", 0, 200, 400, 60, false)->AddComponent<engine::Text>();
    auto filter = std::make_unique<InputDelEmoji>();
    // Kept because Attach below takes over the unique_ptr and leaves the local empty; the tests
    // reach the filter through this raw pointer.
    filter_ = filter.get();
    // As the scene wires it: fields first, then the component is attached.
    filter_->SetInputNode(field_node_);
    filter_->SetTexNode(tex_->GetNode());
    filter_->SetTex1Node(tex1_->GetNode());
    Rect(root_, "filter", 0, 300, 10, 10, false)->Attach(std::move(filter));
    Step();
  }
  // Focuses the field, types, and leaves the text there.
  std::string TypeIn(const std::string& utf8) {
    // Starting from an empty field means the returned text comes from this call alone. The click
    // below lands on the centre of the 400 x 60 field at the origin.
    field_->SetText("");
    input_.Click({200, 30});
    input_.Type(utf8);
    Step();
    return field_->Text();
  }

  engine::Node* field_node_ = nullptr;
  engine::InputField* field_ = nullptr;
  engine::Text* placeholder_ = nullptr;
  engine::Text* tex_ = nullptr;
  engine::Text* tex1_ = nullptr;
  InputDelEmoji* filter_ = nullptr;
};

TEST_F(TextInputTest, TheDefaultPatternsFilterTypedCharacters) {
  struct Case {
    const char* name;
    std::string typed;
    std::string kept;
  };
  // The last default pattern is a closed range, so U+2702 and U+27B0 are refused while their outer
  // neighbours U+2701 and U+27B1 stay. In the mixed row the letters around the refused characters
  // close up to "abc".
  const Case cases[] = {
      {"U+1F600, a pair: both halves refused", Utf8(0x1F600), ""},
      {"U+2705 in the dingbat range", Utf8(0x2705), ""},
      {"U+2702, its first", Utf8(0x2702), ""},
      {"U+27B0, its last", Utf8(0x27B0), ""},
      {"U+2701 just below", Utf8(0x2701), Utf8(0x2701)},
      {"U+27B1 just above", Utf8(0x27B1), Utf8(0x27B1)},
      {"U+E000 private use", Utf8(0xE000), ""},
      {"U+0378 unassigned", Utf8(0x0378), ""},
      {"CJK", "中文字", "中文字"},
      {"digits", "0123456789", "0123456789"},
      {"letters and punctuation", "Az,.!?-", "Az,.!?-"},
      {"mixed: only the refused ones go", "a" + Utf8(0x1F600) + "b" + Utf8(0x2705) + "c", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeIn(c.typed), c.kept) << c.name;
    EXPECT_EQ(tex1_->GetText(), c.kept) << c.name << ": mirrored on every change";
  }
  EXPECT_EQ(filter_->patterns(),
            (std::vector<std::string>{"\\p{Cs}", "\\p{Co}", "\\p{Cn}", "[\\u2702-\\u27B0]"}));
}

TEST_F(TextInputTest, BEmojiAndTheValidationHook) {
  // Beyond U+FFFF a character takes two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, which splits
  // into 0xD83D and 0xDE00. The hook sees one unit at a time, so each half has to match by itself.
  const std::u16string pair = engine::Utf8ToUtf16(Utf8(0x1F600));
  ASSERT_EQ(pair.size(), 2u);
  struct Case {
    const char* name;
    std::u16string text;
    bool match;
  };
  const Case cases[] = {
      {"a whole pair", pair, true},
      {"high half alone", pair.substr(0, 1), true},
      {"low half alone", pair.substr(1, 1), true},
      {"plain text", u"hello", false},
      {"text with a pair inside", u"ab" + pair + u"c", true},
      {"empty", u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_->BEmoji(std::u16string_view(c.text)), c.match) << c.name;
  // The explicit view types choose between the UTF-8 and UTF-16 overloads. The temporary string
  // lives until the end of the full expression, so the view stays valid during the call.
  EXPECT_TRUE(filter_->BEmoji(std::string_view(Utf8(0x1F600))));
  EXPECT_FALSE(filter_->BEmoji(std::string_view("plain")));
  // A result of 0 means the character is refused; an accepted one comes back unchanged.
  EXPECT_EQ(filter_->MyOnValidateInput(u"", 0, pair[0]), 0);
  EXPECT_EQ(filter_->MyOnValidateInput(u"", 0, pair[1]), 0);
  EXPECT_EQ(filter_->MyOnValidateInput(u"x", 1, u'y'), u'y');
}

TEST_F(TextInputTest, PatternsCanBeClearedAndAdded) {
  filter_->ClearPatterns("ignored");
  EXPECT_TRUE(filter_->patterns().empty());
  // With no patterns left nothing is refused, not even the surrogate pair and the private use
  // character that the defaults stop.
  EXPECT_EQ(TypeIn("a" + Utf8(0x1F600) + Utf8(0xE000)), "a" + Utf8(0x1F600) + Utf8(0xE000));
  filter_->AddPatterns("[0-9]");
  // The digits go, but U+2705 stays: adding a pattern does not bring the cleared defaults back.
  EXPECT_EQ(TypeIn("a1b2" + Utf8(0x2705)), "ab" + Utf8(0x2705));
}

TEST_F(TextInputTest, AnInvalidPatternIsLoggedOnceAndNeverMatches) {
  filter_->ClearPatterns("");
  filter_->AddPatterns("[unclosed");
  EXPECT_EQ(log_.Sink().Count("InputDelEmoji: pattern \"[unclosed\" does not compile"), 1u);
  filter_->AddPatterns("x");
  // The broken pattern keeps its place in the list although it can't match.
  EXPECT_EQ(filter_->patterns().size(), 2u);
  // Of the eight typed characters just the x is lost, which shows that the valid pattern still
  // works beside the broken one and that "[" is not refused.
  EXPECT_EQ(TypeIn("[abc]xyz"), "[abc]yz");
  // Compiled when added: validating characters logs nothing more.
  EXPECT_EQ(log_.Sink().Count("InputDelEmoji"), 1u);
}

TEST_F(TextInputTest, MirrorsTheTextIntoBothLabels) {
  input_.Click({200, 30});
  input_.Type("ab");
  Step();
  EXPECT_EQ(tex1_->GetText(), "ab");
  // One label follows each change, while the other stays empty until return is pressed.
  EXPECT_EQ(tex_->GetText(), "");
  input_.Key("return");
  Step();
  EXPECT_EQ(tex_->GetText(), "ab");
}

TEST_F(TextInputTest, TheFieldOnItsOwnNodeServesWhenNoneIsSet) {
  engine::Node* node = Rect(root_, "own", 500, 0, 400, 60);
  auto* field = node->AddComponent<engine::InputField>();
  node->AddComponent<InputDelEmoji>();
  Step();
  field->ActivateInputField();
  // Text goes straight to the field here, without a click or the input queue, so the filter must
  // already have hooked itself to the field beside it.
  field->OnTextInput("a" + Utf8(0x1F600));
  EXPECT_EQ(field->Text(), "a");

  engine::Node* bare = Rect(root_, "bare", 0, 500, 10, 10, false);
  bare->AddComponent<InputDelEmoji>();
  Step();
  // The second tick shows that the missing field is reported once and not on every frame.
  Step();
  EXPECT_EQ(log_.Sink().Count("InputDelEmoji on \"bare\": no input field"), 1u);
}

TEST_F(TextInputTest, PlaceholderFollowsFocusOfTheEmptyField) {
  auto* control = field_node_->AddComponent<InputFieldPlaceHolderControl>();
  control->inputField = field_;
  control->placeholder = placeholder_;
  struct Case {
    const char* name;
    std::string text;
    bool shown_before;
    bool selected;  // onSelected, else onDeselected
    bool shown_after;
  };
  const Case cases[] = {
      {"focusing the empty field hides it", "", true, true, false},
      {"leaving it empty shows it again", "", false, false, true},
      {"leaving it with text leaves it hidden", "abc", false, false, false},
      {"focusing it with text leaves it", "abc", true, true, true},
  };
  for (const Case& c : cases) {
    // Set without notifying, so that the handler called below is what decides the placeholder's
    // state.
    field_->SetTextWithoutNotify(c.text);
    placeholder_->SetEnabled(c.shown_before);
    if (c.selected)
      control->onSelected();
    else
      control->onDeselected();
    EXPECT_EQ(placeholder_->Enabled(), c.shown_after) << c.name;
  }
  EXPECT_EQ(log_.Sink().Count("select"), 4u);  // "select" and "deselect" lines, two each
  EXPECT_EQ(log_.Sink().Count("deselect"), 2u);
}

}  // namespace
}  // namespace shell
