/*
 * Screens what is typed into an input field against Unicode patterns and copies the field's text
 * to two labels. Creation compiles the default patterns and tries to attach to the field; start
 * tries again and reports a failure. From then on the field drives the work through a validator
 * and two listeners. A separate component hides a placeholder label while its empty field is
 * selected.
 */
#include "shell/ui/input_del_emoji.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/utf8.h"
#include "unicode_pattern.h"

namespace shell {

namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Surrogates, private use, unassigned, and the dingbats U+2702..U+27B0.
const char* const kDefaultPatterns[] = {"\\p{Cs}", "\\p{Co}", "\\p{Cn}", "[\\u2702-\\u27B0]"};

}  // namespace

InputDelEmoji::InputDelEmoji() = default;
InputDelEmoji::~InputDelEmoji() = default;

void InputDelEmoji::OnCreate() {
  for (const char* pattern : kDefaultPatterns) AddPatterns(pattern);
  // Silent, since the field may still be attached later; OnStart makes the reporting attempt.
  Install(false);
}

void InputDelEmoji::OnStart() { Install(true); }

// Looked up at use: the scene may attach the label after this component.
engine::Text* InputDelEmoji::Label(engine::Ref<engine::Text>& label, const engine::Ref<engine::Node>& node) {
  if (!label)
    if (engine::Node* n = node.Get()) label = n->GetComponent<engine::Text>();
  return label.Get();
}

void InputDelEmoji::Install(bool report) {
  if (installed_) return;
  if (!input)
    if (engine::Node* node = input_node_.Get()) input = node->GetComponent<engine::InputField>();
  if (!input && !input_node_) input = GetComponent<engine::InputField>();
  engine::InputField* field = input.Get();
  if (!field) {
    if (report) engine::Log::Error(fmt::format("InputDelEmoji on \"{}\": no input field", GetNode()->Name()));
    if (report) installed_ = true;  // one line, once
    return;
  }
  // Keeps the call from OnStart from adding both listeners a second time.
  installed_ = true;
  // The callbacks are held by the field and may outlive this component, so they capture a Ref and
  // test it; once it is gone, characters pass unchanged.
  engine::Ref<InputDelEmoji> self(this);
  field->SetValidator([self](const std::u16string& text, int index, char16_t added) -> char16_t {
    const InputDelEmoji* filter = self.Get();
    return filter ? filter->MyOnValidateInput(text, index, added) : added;
  });
  field->OnEndEdit().AddListener([self](const std::string& text) {
    if (InputDelEmoji* filter = self.Get())
      if (engine::Text* label = Label(filter->tex, filter->tex_node_)) label->SetText(text);
  });
  field->OnValueChanged().AddListener([self](const std::string& text) {
    if (InputDelEmoji* filter = self.Get())
      if (engine::Text* label = Label(filter->tex1, filter->tex1_node_)) label->SetText(text);
  });
}

// Sees one UTF-16 unit at a time, so a character outside the BMP is judged by its halves; a match
// returns 0.
char16_t InputDelEmoji::MyOnValidateInput(const std::u16string&, int, char16_t addedChar) const {
  if (patterns_.empty()) return addedChar;
  return BEmoji(std::u16string_view(&addedChar, 1)) ? char16_t{0} : addedChar;
}

bool InputDelEmoji::BEmoji(std::string_view s) const { return BEmoji(std::u16string_view(engine::Utf8ToUtf16(s))); }

bool InputDelEmoji::BEmoji(std::u16string_view s) const {
  if (AnyMatches(s)) return true;
  // Halves are tested alone too: U+1F600 is D83D DE00, which as a pair is one code point outside
  // \p{Cs}, while each half is inside it.
  for (size_t i = 0; i < s.size(); ++i)
    if (IsSurrogate(s[i]) && AnyMatches(s.substr(i, 1))) return true;
  return false;
}

bool InputDelEmoji::AnyMatches(std::u16string_view s) const {
  for (const auto& pattern : compiled_)
    if (pattern && pattern->Find(s)) return true;
  return false;
}

void InputDelEmoji::AddPatterns(const std::string& s) {
  std::string error;
  std::shared_ptr<const UnicodePattern> compiled = UnicodePattern::Compile(s, error);
  if (!compiled) engine::Log::Error(fmt::format("InputDelEmoji: pattern \"{}\" does not compile ({}); it never matches", s, error));
  patterns_.push_back(s);
  // A failed pattern is stored as null, which AnyMatches skips, so both lists keep the same
  // indices.
  compiled_.push_back(std::move(compiled));
}

// The argument is ignored: the defaults go too, and every character then passes.
void InputDelEmoji::ClearPatterns(const std::string&) {
  patterns_.clear();
  compiled_.clear();
}

void InputFieldPlaceHolderControl::Resolve() {
  if (!inputField)
    if (engine::Node* n = input_field_node_.Get()) inputField = n->GetComponent<engine::InputField>();
  if (!placeholder)
    if (engine::Node* n = placeholder_node_.Get()) placeholder = n->GetComponent<engine::Text>();
}

void InputFieldPlaceHolderControl::onSelected() {
  engine::Log::Info("select");
  Resolve();
  engine::InputField* field = inputField.Get();
  engine::Text* label = placeholder.Get();
  if (field && label && field->Text().empty()) label->SetEnabled(false);
}

void InputFieldPlaceHolderControl::onDeselected() {
  engine::Log::Info("deselect");
  Resolve();
  engine::InputField* field = inputField.Get();
  engine::Text* label = placeholder.Get();
  // With text in the field the label stays as it was.
  if (field && label && field->Text().empty()) label->SetEnabled(true);
}

}  // namespace shell
