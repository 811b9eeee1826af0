#pragma once
// A label that grows when the toggle on this node turns on: its font size tweens to fontSize2
// (ease-out quadratic) and snaps back to fontSize1 when the toggle turns off.
//
// The tween is kept: turning off and destroying the component kill it, so a late tween never
// overwrites the size set since. A label set without a toggle on the node is one error line
// when created; the component then does nothing.

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tween/tween.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_event.h"

namespace shell {

class UITextAnimation : public engine::Component {
 public:
  engine::Ref<engine::Text> targetTxt;
  int fontSize1 = 16;         // size when off
  int fontSize2 = 20;         // size when on
  float durationTime = 0.02f;  // seconds
  engine::Ref<engine::Toggle> toggle;

  // Scene data: the label's node (its Text may be attached after this component).
  void SetTargetNode(engine::Node* node) { target_node_ = node; }

  // The toggle's change listener.
  void OnValueChanged(bool isOn);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Text* Target();
  void ApplyInitialSize();

  engine::Ref<engine::Node> target_node_;
  engine::Tween tween_;
  engine::UiEvent<bool>::ListenerId listener_ = 0;
  bool sized_ = false;
};

}  // namespace shell
