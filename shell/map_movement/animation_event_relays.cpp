/*
 * Turns named animation events into calls of the matching handler, and keeps three callbacks that
 * are swapped as a set; names are compared exactly, case included, and unmatched ones are ignored.
 */
#include "shell/map_movement/animation_event_relays.h"

namespace shell {

// Replaces all three: an empty Action clears its place, which Call then skips.
void AnimationCallbacks::SetAnimCallback(Action a, Action b, Action c) {
  callback1 = std::move(a);
  callback2 = std::move(b);
  callback3 = std::move(c);
}

void AnimationCallbacks::Call(const Action& action) {
  // A copy: the callback may set new callbacks while it runs.
  if (Action held = action) held();
}

void HeroAnimtionEvent::OnAnimationEvent(const engine::AnimationEvent& event) {
  if (event.function == "EffectStart")
    EffectStart();
  else if (event.function == "EffectEnd")
    EffectEnd();
  else if (event.function == "AnimationOver")
    AnimationOver();
}

void RouglikeAnimtionEvent::OnAnimationEvent(const engine::AnimationEvent& event) {
  if (event.function == "animationFinish")
    animationFinish();
  else if (event.function == "openIcon")
    openIcon();
  else if (event.function == "closeIcon")
    closeIcon();
}

}  // namespace shell
