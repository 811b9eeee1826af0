/*
 * Adds callbacks that carry the node's name, a sound hook and press scaling to the engine's
 * button. The base class handles an event first, then comes the feedback on down and up, and the
 * callback runs last.
 */
#include "shell/ui/press_callback_button.h"

#include "engine/core/node.h"
#include "shell/script_host/lua_manager.h"

namespace shell {

void PressCallbackButton::playAudio() {
  if (LuaManager::playAudioFunc) LuaManager::playAudioFunc(engine::Ref<engine::Object>(audioClip));
}

void PressCallbackButton::CallWithName(const std::function<void(std::string)>& callback) {
  if (!callback) return;
  auto call = callback;  // the callback may replace itself
  call(GetNode()->Name());
}

void PressCallbackButton::ShrinkForPress(float initScaleNum, float& scaleNum) {
  if (!IsInteractable()) return;
  // A factor of 0 counts as unset and is written back as 1.15; a rest scale of 2 then shrinks to 2
  // * 1.15 * 0.78 = 1.794.
  if (scaleNum == 0) scaleNum = 1.15f;
  float s = initScaleNum * scaleNum * 0.78f;
  GetNode()->GetTransform().SetLocalScale({s, s, 1});
}

void PressCallbackButton::RestoreScale(float initScaleNum) {
  // A button made non-interactable while held keeps its pressed scale.
  if (!IsInteractable()) return;
  GetNode()->GetTransform().SetLocalScale({initScaleNum, initScaleNum, 1});
}

void PressCallbackButton::OnPointerDown(const engine::PointerEvent& event) {
  engine::Button::OnPointerDown(event);
  PressFeedback();
  CallWithName(onPointerDownHanlder);
}

void PressCallbackButton::OnPointerUp(const engine::PointerEvent& event) {
  engine::Button::OnPointerUp(event);
  ReleaseFeedback();
  CallWithName(onPointerUpHanlder);
}

void PressCallbackButton::OnPointerExit(const engine::PointerEvent& event) {
  engine::Button::OnPointerExit(event);
  CallWithName(onPointerExitHanlder);
}

void PressCallbackButton::OnDestroy() {
  engine::Button::OnDestroy();
  if (onDestroyHanlder) {
    auto call = onDestroyHanlder;
    call();
  }
}

}  // namespace shell
