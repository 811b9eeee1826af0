#pragma once
// Refuses typed or pasted characters that match any of a list of regular expressions (by
// default emoji and other characters the game's fonts cannot draw) and mirrors the guarded
// field's text into two labels.
//
// Patterns are ICU regular expressions over UTF-16, compiled once when added. A pattern that
// does not compile is logged when added and never matches. The field validates each UTF-16 unit
// alone, so a character outside the basic plane arrives as two surrogate halves; BEmoji on a
// text also tests each surrogate half of it alone, so that "\p{Cs}" refuses such characters
// whether they come one half at a time or as a whole pair (ICU sees a pair as one code point).
//
// The guarded field is `input` (scene data), else the InputField on this node. The validation
// hook and the two mirror listeners are installed once, when created (or, for a field the scene
// attaches later, when first active). Frame-loop thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"

namespace shell {

class UnicodePattern;

class InputDelEmoji : public engine::Component {
 public:
  InputDelEmoji();
  ~InputDelEmoji() override;

  engine::Ref<engine::InputField> input;
  engine::Ref<engine::Text> tex;   // gets the text when editing ends
  engine::Ref<engine::Text> tex1;  // gets the text on every change

  // Scene data: nodes whose components may be attached after this one.
  void SetInputNode(engine::Node* node) { input_node_ = node; }
  void SetTexNode(engine::Node* node) { tex_node_ = node; }
  void SetTex1Node(engine::Node* node) { tex1_node_ = node; }

  const std::vector<std::string>& patterns() const { return patterns_; }

  // addedChar to accept it, 0 to refuse it; text and charIndex are not used.
  char16_t MyOnValidateInput(const std::u16string& text, int charIndex, char16_t addedChar) const;
  // Some pattern matches (UTF-8, or UTF-16 units that may hold lone surrogates).
  bool BEmoji(std::string_view s) const;
  bool BEmoji(std::u16string_view s) const;
  void AddPatterns(const std::string& s);
  // `s` is ignored; the filter is off until a pattern is added again.
  void ClearPatterns(const std::string& s);

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  void Install(bool report);
  bool AnyMatches(std::u16string_view s) const;
  static engine::Text* Label(engine::Ref<engine::Text>& label, const engine::Ref<engine::Node>& node);

  std::vector<std::string> patterns_;
  std::vector<std::shared_ptr<const UnicodePattern>> compiled_;  // null where a pattern is invalid
  engine::Ref<engine::Node> input_node_;
  engine::Ref<engine::Node> tex_node_;
  engine::Ref<engine::Node> tex1_node_;
  bool installed_ = false;
};

// Hides the field's placeholder while the empty field has focus and shows it again when the
// field loses focus empty. The scene binds the two operations to the field's selection events.
class InputFieldPlaceHolderControl : public engine::Component {
 public:
  engine::Ref<engine::InputField> inputField;
  engine::Ref<engine::Text> placeholder;

  void SetInputFieldNode(engine::Node* node) { input_field_node_ = node; }
  void SetPlaceholderNode(engine::Node* node) { placeholder_node_ = node; }

  void onSelected();
  void onDeselected();

 private:
  void Resolve();
  engine::Ref<engine::Node> input_field_node_;
  engine::Ref<engine::Node> placeholder_node_;
};

}  // namespace shell
