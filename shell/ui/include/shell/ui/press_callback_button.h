#pragma once
// What JButton, JButtonNoAni and ExtentionButton share: an engine button with a click sound and
// five name-carrying script callbacks. Each pointer override runs the engine's handling first,
// then the subclass's press feedback, then its callback with the node's name when set.
//
// The subclass adds its own click listener when constructed, so it runs before any listener
// added later. Frame loop only.

#include <functional>
#include <string>

#include "engine/core/assets.h"
#include "engine/ui/button.h"

namespace shell {

class PressCallbackButton : public engine::Button {
 public:
  engine::Ref<engine::AudioClip> audioClip;
  std::function<void(std::string)> onClickHanlder;
  std::function<void(std::string)> onPointerDownHanlder;
  std::function<void(std::string)> onPointerUpHanlder;
  std::function<void(std::string)> onPointerExitHanlder;
  std::function<void()> onDestroyHanlder;

  // The script host's playAudioFunc with audioClip (null too) when set; otherwise nothing.
  void playAudio();

  void OnPointerDown(const engine::PointerEvent& event) override;
  void OnPointerUp(const engine::PointerEvent& event) override;
  void OnPointerExit(const engine::PointerEvent& event) override;

 protected:
  // Press feedback, after the engine's handling and before the callback.
  virtual void PressFeedback() {}
  virtual void ReleaseFeedback() {}
  void OnDestroy() override;
  // The press shrink, when interactable: a scaleNum of 0 becomes 1.15, then x = y =
  // initScaleNum * scaleNum * 0.78, z = 1; and the resting scale x = y = initScaleNum, z = 1.
  void ShrinkForPress(float initScaleNum, float& scaleNum);
  void RestoreScale(float initScaleNum);
  // Calls `callback` with the node's name when set.
  void CallWithName(const std::function<void(std::string)>& callback);
};

}  // namespace shell
