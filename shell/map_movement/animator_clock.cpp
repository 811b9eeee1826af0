#include "shell/map_movement/animator_clock.h"

#include <cmath>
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
    Touch(static_cast<size_t>(slot));
    *left = Slot{};
    --left_;
  } else {
    slot = static_cast<int32_t>(slots_.size());
    slots_.emplace_back();
    timers_.push_back(0);
    due_.push_back(0);
    step_of_.push_back(kNoTime);
    quick_.emplace_back();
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
  Touch(i);
  BaseAnimator* former = slots_[i].animator;
  slots_[i] = Slot{};
  slots_[i].former = former;
  Refresh(i);
  quick_[i] = Quick{};
  ++left_;  // compacted at the next step
}

void AnimatorClock::Forget(BaseAnimator& animator, int32_t former_slot) {
  if (Slot* left = LeftBy(animator, former_slot)) left->former = nullptr;
}

void AnimatorClock::Set(int32_t slot, const State& state) {
  Touch(static_cast<size_t>(slot));
  slots_[static_cast<size_t>(slot)].state = state;
  Refresh(static_cast<size_t>(slot));
}

void AnimatorClock::Refresh(size_t i) {
  Touch(i);
  Slot& s = slots_[i];
  // Below 1 a rate does not advance.
  int32_t rate = !s.state.playing ? 0 : s.state.fps > 0 ? s.state.fps : s.state.playing->FPS();
  if (rate < 1) {
    step_of_[i] = kNoTime;
    due_[i] = std::numeric_limits<float>::infinity();
    return;
  }
  step_of_[i] = s.state.ignore_time_scale ? kRealTime : kGameTime;
  due_[i] = s.state.waiting_loop ? std::numeric_limits<float>::quiet_NaN() : 1.0f / static_cast<float>(rate);
}

void AnimatorClock::RefreshRates() {
  if (rates_ == AnimationRates()) return;
  rates_ = AnimationRates();
  for (size_t i = 0; i < slots_.size(); ++i) Refresh(i);
}

void AnimatorClock::TakeTurns() {
  // The timers after the one ticking get back the values they had before this step: from here
  // on each is advanced in its turn, after whatever the tick did to it.
  for (size_t i = ahead_from_, end = i + ahead_count_; i < end; ++i) timers_[i] = before_[i];
  ahead_count_ = 0;
}

void AnimatorClock::Step() {
  if (left_ > 0) Compact();
  RefreshRates();
  const engine::FrameTime& time = world_.Time();
  const float game = static_cast<float>(time.delta_time);
  // Adding -0 leaves every value as it is, -0 and NaN too.
  const float steps[] = {game, static_cast<float>(time.unscaled_delta_time), -0.0f};
  const size_t n = slots_.size();

  // First every timer is advanced and the slots that may tick are listed, without a branch (which
  // ones are due is a coin toss for a predictor). A tick that changes a later slot (a listener
  // playing, stopping or destroying another animator, a rate changed) sends the rest of the pass
  // back to one slot at a time, from those slots' values before the step (TakeTurns): each
  // animator still sees what the ticks before it in the order did.
  before_.assign(timers_.begin(), timers_.end());
  if (due_slots_.size() < n) due_slots_.resize(n);
  uint32_t* due_slots = due_slots_.data();
  size_t due_count = 0;
  {
    float* timers = timers_.data();
    const float* dues = due_.data();
    const StepOf* step_of = step_of_.data();
    for (size_t i = 0; i < n; ++i) {
      const float timer = timers[i] += steps[step_of[i]];
      due_slots[due_count] = static_cast<uint32_t>(i);
      // Due, waiting between loops, or a timer that is not a number.
      due_count += !(timer <= dues[i]);
    }
  }

  // While one animator is called, the slot lines of those a few calls later are fetched, and
  // what those lines point to for the calls nearer still.
  constexpr size_t kAhead = 8, kNear = 4;
  auto fetch = [this, due_slots, due_count](size_t k) {
    if (k < due_count) __builtin_prefetch(&quick_[due_slots[k]]);
    const size_t near = k - (kAhead - kNear);
    if (k >= kAhead - kNear && near < due_count) BaseAnimator::FetchTickLines(quick_[due_slots[near]]);
  };
  for (size_t k = 0; k < kAhead; ++k) fetch(k);

  bool in_turns = false;
  size_t next = 0;  // the first listed slot not yet called
  size_t i = 0;
  for (; next < due_count; ++next) {
    i = due_slots[next];
    fetch(next + kAhead);
    if (!Ticks(i) || TickQuickly(i, game)) continue;
    ahead_from_ = i + 1;
    ahead_count_ = n - i - 1;
    slots_[i].animator->Tick(game);
    RefreshRates();  // a listener may have changed a rate: the rest of the pass sees it
    in_turns = ahead_count_ == 0;  // TakeTurns ran (or no slot follows: nothing is left then)
    if (in_turns) break;
  }
  ahead_count_ = 0;
  if (in_turns) {
    // By index: an animator's listeners may make others join (appended, advanced from the next
    // frame) or leave (emptied in place until the pass is over).
    for (++i; i < n; ++i) {
      while (next < due_count && due_slots[next] < i) ++next;
      fetch(next + kAhead);  // only a guess now
      const float timer = timers_[i] += steps[step_of_[i]];
      if (timer <= due_[i] || !Ticks(i) || TickQuickly(i, game)) continue;
      slots_[i].animator->Tick(game);
      RefreshRates();
    }
  }
}

bool AnimatorClock::TickQuickly(size_t i, float game_delta) {
  if (!quick_[i].armed || !quick_[i].animator->quickTick(quick_[i], game_delta)) return false;
  timers_[i] = 0;  // as the full tick leaves it
  return true;
}

bool AnimatorClock::Ticks(size_t i) const {
  // While time is added, the due value is the period, or NaN while waiting (Refresh).
  return step_of_[i] != kNoTime && (std::isnan(due_[i]) || timers_[i] > due_[i]);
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
      quick_[kept] = quick_[i];
      slots_[kept].animator->m_clockSlot = static_cast<int32_t>(kept);
    }
    ++kept;
  }
  slots_.resize(kept);
  timers_.resize(kept);
  due_.resize(kept);
  step_of_.resize(kept);
  quick_.resize(kept);
  left_ = 0;
}

}  // namespace shell::Scripts::Sprite2dAnimator
