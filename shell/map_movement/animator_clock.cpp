#include "shell/map_movement/animator_clock.h"

#include <limits>

#include "engine/core/world.h"
#include "shell/map_movement/base_animator.h"

namespace shell::Scripts::Sprite2dAnimator {

AnimatorClock::AnimatorClock(engine::World& world) : world_(world) {
  world_.AddPhaseHook(engine::FramePhase::Update, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Step();
  });
}

AnimatorClock::Slot* AnimatorClock::LeftBy(const BaseAnimator& animator, int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return nullptr;
  Slot& s = slots_[static_cast<size_t>(slot)];
  return s.former == &animator ? &s : nullptr;
}

int32_t AnimatorClock::Join(BaseAnimator& animator, const State& state, float timer, int32_t former_slot) {
  int32_t slot = former_slot;
  if (Slot* left = LeftBy(animator, former_slot)) {
    *left = Slot{};
    --left_;
  } else {
    slot = static_cast<int32_t>(slots_.size());
    slots_.emplace_back();
    timers_.push_back(0);
    due_.push_back(0);
    step_of_.push_back(kNoTime);
    hints_.emplace_back();
  }
  size_t i = static_cast<size_t>(slot);
  slots_[i].animator = &animator;
  slots_[i].state = state;
  timers_[i] = timer;
  Refresh(i);
  return slot;
}

void AnimatorClock::Leave(int32_t slot) {
  size_t i = static_cast<size_t>(slot);
  BaseAnimator* former = slots_[i].animator;
  slots_[i] = Slot{};
  slots_[i].former = former;
  Refresh(i);
  hints_[i] = Hints{};
  ++left_;  // compacted at the next step
}

void AnimatorClock::Forget(BaseAnimator& animator, int32_t former_slot) {
  if (Slot* left = LeftBy(animator, former_slot)) left->former = nullptr;
}

void AnimatorClock::Set(int32_t slot, const State& state) {
  slots_[static_cast<size_t>(slot)].state = state;
  Refresh(static_cast<size_t>(slot));
}

void AnimatorClock::Refresh(size_t i) {
  Slot& s = slots_[i];
  // Below 1 a rate does not advance.
  int32_t rate = !s.state.playing ? 0 : s.state.fps > 0 ? s.state.fps : s.state.playing->FPS();
  if (rate < 1) {
    step_of_[i] = kNoTime;
    due_[i] = std::numeric_limits<float>::infinity();
    return;
  }
  s.period = 1.0f / static_cast<float>(rate);
  step_of_[i] = s.state.ignore_time_scale ? kRealTime : kGameTime;
  due_[i] = s.state.waiting_loop ? std::numeric_limits<float>::quiet_NaN() : s.period;
}

void AnimatorClock::RefreshRates() {
  if (rates_ == AnimationRates()) return;
  rates_ = AnimationRates();
  for (size_t i = 0; i < slots_.size(); ++i) Refresh(i);
}

void AnimatorClock::Step() {
  if (left_ > 0) Compact();
  RefreshRates();
  const engine::FrameTime& time = world_.Time();
  const float game = static_cast<float>(time.delta_time);
  // Adding -0 leaves every value as it is, -0 and NaN too.
  const float steps[] = {game, static_cast<float>(time.unscaled_delta_time), -0.0f};
  const size_t n = slots_.size();
  // While one animator is called, those due a few calls later are fetched: which ones was
  // guessed by last frame's pass (the same time step again). Only a guess; the pass decides.
  ticking_.swap(next_ticking_);
  next_ticking_.clear();
  constexpr size_t kAhead = 8;
  auto fetch = [this, n](size_t k) {
    if (ticking_[k] >= n) return;
    for (const void* h : hints_[ticking_[k]])
      if (h) __builtin_prefetch(h);
  };
  for (size_t k = 0; k < kAhead && k < ticking_.size(); ++k) fetch(k);

  size_t due = 0;
  // By index: an animator's listeners may make others join (appended, advanced from the next
  // frame) or leave (emptied in place until the pass is over). The arrays are read through
  // pointers taken again after each tick (a join may move them).
  float* timers = timers_.data();
  const float* dues = due_.data();
  const StepOf* step_of = step_of_.data();
  for (size_t i = 0; i < n; ++i) {
    const float step = steps[step_of[i]];
    const float timer = timers[i] += step;
    if (timer <= dues[i]) {
      if (timer + step > dues[i]) next_ticking_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    // Due, waiting between loops, or a timer that is not a number: decided as the animator would.
    const Slot& s = slots_[i];
    if (step_of[i] == kNoTime || (!s.state.waiting_loop && !(timer > s.period))) continue;
    while (due < ticking_.size() && ticking_[due] < i) ++due;
    if (due + kAhead < ticking_.size()) fetch(due + kAhead);
    s.animator->Tick(game);  // `s` may move from here on
    RefreshRates();          // a listener may have changed a rate: the rest of the pass sees it
    if (slots_[i].state.waiting_loop) next_ticking_.push_back(static_cast<uint32_t>(i));
    timers = timers_.data();
    dues = due_.data();
    step_of = step_of_.data();
  }
}

void AnimatorClock::Compact() {
  size_t kept = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (BaseAnimator* former = slots_[i].former) former->m_clockFormerSlot = -1;
    if (!slots_[i].animator) continue;
    if (kept != i) {
      slots_[kept] = slots_[i];
      timers_[kept] = timers_[i];
      due_[kept] = due_[i];
      step_of_[kept] = step_of_[i];
      hints_[kept] = hints_[i];
      slots_[kept].animator->m_clockSlot = static_cast<int32_t>(kept);
    }
    ++kept;
  }
  slots_.resize(kept);
  timers_.resize(kept);
  due_.resize(kept);
  step_of_.resize(kept);
  hints_.resize(kept);
  left_ = 0;
}

}  // namespace shell::Scripts::Sprite2dAnimator
