/*
 * Edits a single line of text held as UTF-16 units, with a UTF-8 copy for listeners and the label.
 * Selection or a click starts editing, and typed text and keys are handled only while focused.
 * Edits go through Changed(), which refreshes the copy, label and placeholder before notifying;
 * losing selection, a newline or an ending key finishes the edit.
 */
#include "engine/ui/input_field.h"

#include "engine/core/node.h"
#include "engine/core/utf8.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void InputField::SetText(const std::string& utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  if (units == units_) return;
  units_ = std::move(units);
  Changed(true);
}

void InputField::SetTextWithoutNotify(const std::string& utf8) {
  units_ = Utf8ToUtf16(utf8);
  Changed(false);
}

void InputField::Changed(bool notify) {
  text_ = Utf16ToUtf8(units_);
  if (Node* n = text_component_.Get())
    if (auto* label = n->GetComponent<engine::Text>()) label->SetText(text_);
  if (Node* n = placeholder_.Get())
    for (Graphic* g : n->GetComponents<Graphic>()) g->SetEnabled(units_.empty());
  if (notify) on_value_changed_.Invoke(text_);
}

void InputField::SetTextComponentNode(Node* node) {
  text_component_ = node;
  Changed(false);
}

void InputField::SetPlaceholderNode(Node* node) {
  placeholder_ = node;
  Changed(false);
}

void InputField::OnEnable() {
  Changed(false);
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the listeners run, so one that deactivates the field again returns at once
  // instead of ending the edit twice.
  focused_ = false;
  on_end_edit_.Invoke(text_);
}

void InputField::OnSelect(const BaseEvent& event) {
  Selectable::OnSelect(event);
  ActivateInputField();
}

void InputField::OnDeselect(const BaseEvent& event) {
  Selectable::OnDeselect(event);
  DeactivateInputField();
}

void InputField::OnPointerClick(const PointerEvent& event) {
  if (event.button == 0) ActivateInputField();
}

void InputField::OnTextInput(const std::string& utf8) {
  if (!focused_ || !IsInteractable()) return;
  for (char32_t cp : Utf8ToCodePoints(utf8)) {
    if (cp == '\n' || cp == '\r') {  // single line: a newline ends editing
      DeactivateInputField();
      return;
    }
    std::string one;
    AppendUtf8(one, cp);
    std::u16string units = Utf8ToUtf16(one);
    // The limit counts UTF-16 units, so a character outside the basic plane takes two. With one
    // unit left it is skipped, but a later one-unit character can still fit.
    if (character_limit_ > 0 && units_.size() + units.size() > static_cast<size_t>(character_limit_)) continue;
    std::u16string accepted;
    bool ok = true;
    for (char16_t u : units) {
      // Both halves of a surrogate pair are validated against the same text, as units_ grows only
      // once the whole character is accepted. A result of 0 rejects the character.
      char16_t v = validator_ ? validator_(units_, static_cast<int>(units_.size()), u) : u;
      if (v == 0) {
        ok = false;
        break;
      }
      accepted += v;
    }
    if (!ok) continue;
    // The validator may substitute units, so the result is checked again: a lone unit must not be
    // a surrogate, and two must form a high-low pair.
    bool well_formed = accepted.size() == 1 ? !IsHigh(accepted[0]) && !IsLow(accepted[0])
                                            : IsHigh(accepted[0]) && IsLow(accepted[1]);
    if (!well_formed) continue;
    units_ += accepted;
    Changed(true);
    if (!focused_) return;  // a listener ended editing
  }
}

void InputField::OnKeyInput(const std::string& key) {
  if (!focused_) return;
  if (key == "backspace") {
    if (units_.empty()) return;
    // A surrogate pair is removed as a whole, since deleting only its low half would leave an
    // unpaired unit.
    size_t n = units_.size() >= 2 && IsLow(units_.back()) && IsHigh(units_[units_.size() - 2]) ? 2 : 1;
    units_.resize(units_.size() - n);
    Changed(true);
  } else if (key == "return" || key == "enter" || key == "escape") {
    DeactivateInputField();
  }
}

}  // namespace engine
