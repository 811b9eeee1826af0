#pragma once
// A single-line text input field.
//
// Text is UTF-8 outside. Selecting the field (a press on it) focuses it; while focused it takes
// typed text and keys from the event system: each typed character goes through the validation
// hook as UTF-16 units (a character outside the basic plane as its two halves, one call each,
// with the text and insertion point before it); a returned 0 drops it, another unit replaces it.
// A pair is inserted only when both halves pass and still form a pair, so no lone surrogate ever
// enters the text. Each inserted character raises value-changed. "backspace" removes the last
// character; "return", "enter", "escape" or losing the selection end editing (end-edit event).
// The caret is always at the end. The placeholder graphic is enabled exactly while the text is
// empty, updated whenever the text changes. A character limit (0: none) counts UTF-16 units.

#include <functional>
#include <string>

#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Node;

class InputField : public Selectable, public PointerClickHandler, public TextInputHandler {
 public:
  using Validator = std::function<char16_t(const std::u16string& text, int char_index, char16_t added)>;

  const std::string& Text() const { return text_; }
  // Raises value-changed when the text changed.
  void SetText(const std::string& utf8);
  void SetTextWithoutNotify(const std::string& utf8);

  int CharacterLimit() const { return character_limit_; }
  void SetCharacterLimit(int limit) { character_limit_ = limit < 0 ? 0 : limit; }

  bool IsFocused() const { return focused_; }
  void ActivateInputField() { focused_ = IsInteractable(); }
  void DeactivateInputField();

  Node* TextComponentNode() const { return text_component_.Get(); }
  void SetTextComponentNode(Node* node);
  Node* PlaceholderNode() const { return placeholder_.Get(); }
  void SetPlaceholderNode(Node* node);

  void SetValidator(Validator validator) { validator_ = std::move(validator); }
  const Validator& GetValidator() const { return validator_; }

  UiEvent<std::string>& OnValueChanged() { return on_value_changed_; }
  UiEvent<std::string>& OnEndEdit() { return on_end_edit_; }

  void OnSelect(const BaseEvent& event) override;
  void OnDeselect(const BaseEvent& event) override;
  void OnPointerClick(const PointerEvent& event) override;
  void OnTextInput(const std::string& utf8) override;
  void OnKeyInput(const std::string& key) override;

 protected:
  void OnEnable() override;

 private:
  void Changed(bool notify);

  std::string text_;
  std::u16string units_;
  int character_limit_ = 0;
  bool focused_ = false;
  Ref<Node> text_component_;
  Ref<Node> placeholder_;
  Validator validator_;
  UiEvent<std::string> on_value_changed_;
  UiEvent<std::string> on_end_edit_;
};

}  // namespace engine
