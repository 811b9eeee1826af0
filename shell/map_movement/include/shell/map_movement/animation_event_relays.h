#pragma once
// Components that pass the named events of animation clips (engine::Animator on the same node)
// on to three script callbacks. An unset callback is skipped; enabling does nothing.

#include <functional>

#include "engine/animation/animator.h"
#include "engine/core/component.h"

namespace shell {

class AnimationCallbacks {
 public:
  using Action = std::function<void()>;
  Action callback1, callback2, callback3;
  void SetAnimCallback(Action a, Action b, Action c);

 protected:
  static void Call(const Action& action);
};

// EffectStart, EffectEnd, AnimationOver -> callback1, 2, 3.
class HeroAnimtionEvent : public engine::Component, public engine::AnimationEventReceiver, public AnimationCallbacks {
 public:
  void EffectStart() { Call(callback1); }
  void EffectEnd() { Call(callback2); }
  void AnimationOver() { Call(callback3); }
  void OnAnimationEvent(const engine::AnimationEvent& event) override;
};

// animationFinish, openIcon, closeIcon -> callback1, 2, 3.
class RouglikeAnimtionEvent : public engine::Component,
                              public engine::AnimationEventReceiver,
                              public AnimationCallbacks {
 public:
  void animationFinish() { Call(callback1); }
  void openIcon() { Call(callback2); }
  void closeIcon() { Call(callback3); }
  void OnAnimationEvent(const engine::AnimationEvent& event) override;
};

}  // namespace shell
