/*
 * Changes a label's font size with a toggle: switching on animates from the current size to
 * fontSize2 over durationTime, switching off sets fontSize1 at once. OnCreate finds the toggle on
 * its own node and subscribes to it. OnCreate and OnStart both try to set the first size, and
 * sized_ lets only the first success count.
 */
#include "shell/ui/ui_text_animation.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace shell {

// Caches the label once found. A failed lookup is repeated on the next call, so a label attached
// later is still picked up.
engine::Text* UITextAnimation::Target() {
  if (!targetTxt)
    if (engine::Node* node = target_node_.Get()) targetTxt = node->GetComponent<engine::Text>();
  return targetTxt.Get();
}

void UITextAnimation::OnCreate() {
  toggle = GetComponent<engine::Toggle>();
  if (engine::Toggle* t = toggle.Get()) {
    engine::Ref<UITextAnimation> self(this);
    listener_ = t->OnValueChanged().AddListener([self](bool isOn) {
      if (UITextAnimation* a = self.Get()) a->OnValueChanged(isOn);
    });
  } else if (Target() || target_node_) {
    engine::Log::Error(fmt::format("UITextAnimation on \"{}\": no Toggle on its node", GetNode()->Name()));
  }
  ApplyInitialSize();
}

// The label may be attached after this component in a scene; size it once it is there.
void UITextAnimation::OnStart() { ApplyInitialSize(); }

void UITextAnimation::ApplyInitialSize() {
  if (sized_) return;
  engine::Text* label = Target();
  if (!label) return;
  sized_ = true;
  engine::Toggle* t = toggle.Get();
  label->SetFontSize(t && t->IsOn() ? fontSize2 : fontSize1);
}

void UITextAnimation::OnValueChanged(bool isOn) {
  engine::Text* label = Target();
  if (!label) return;
  // Done before either branch, so a running tween cannot overwrite the size set by switching off
  // or compete with a new tween.
  tween_.Kill();
  if (!isOn) {
    label->SetFontSize(fontSize1);
    return;
  }
  engine::Ref<engine::Text> ref(label);
  tween_ = GetWorld()
               .Service<engine::Tweens>()
               .IntTo(label->FontSize(), fontSize2, durationTime,
                      [ref](int size) {
                        if (engine::Text* l = ref.Get()) l->SetFontSize(size);
                      })
               .SetLink(this);  // stops at once when destruction is asked; the label is guarded above
}

void UITextAnimation::OnDestroy() {
  tween_.Kill();
  if (engine::Toggle* t = toggle.Get()) t->OnValueChanged().RemoveListener(listener_);
}

}  // namespace shell
