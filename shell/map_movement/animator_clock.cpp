#include "shell/map_movement/animator_clock.h"

#include "engine/core/world.h"
#include "shell/map_movement/base_animator.h"

namespace shell::Scripts::Sprite2dAnimator {
namespace {

// The rate an entry ticks at; below 1 it does not advance.
int32_t RateOf(const AnimatorClock::Entry& e) {
  return e.fps > 0 ? e.fps : e.playing->FPS();
}

}  // namespace

AnimatorClock::AnimatorClock(engine::World& world) : world_(world) {
  world_.AddPhaseHook(engine::FramePhase::Update, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Step();
  });
}

AnimatorClock::Entry* AnimatorClock::LeftBy(const BaseAnimator& animator, int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= entries_.size()) return nullptr;
  Entry& e = entries_[static_cast<size_t>(slot)];
  return e.former == &animator ? &e : nullptr;
}

int32_t AnimatorClock::Join(BaseAnimator& animator, const Entry& state, int32_t former_slot) {
  if (Entry* left = LeftBy(animator, former_slot)) {
    *left = state;
    left->animator = &animator;
    --left_;
    return former_slot;
  }
  entries_.push_back(state);
  entries_.back().animator = &animator;
  hints_.emplace_back();
  return static_cast<int32_t>(entries_.size() - 1);
}

void AnimatorClock::Leave(int32_t slot) {
  Entry& e = entries_[static_cast<size_t>(slot)];
  BaseAnimator* former = e.animator;
  e = Entry{};
  e.former = former;
  hints_[static_cast<size_t>(slot)] = Hints{};
  ++left_;  // compacted at the next step
}

void AnimatorClock::Forget(BaseAnimator& animator, int32_t former_slot) {
  if (Entry* left = LeftBy(animator, former_slot)) left->former = nullptr;
}

void AnimatorClock::Step() {
  if (left_ > 0) Compact();
  const engine::FrameTime& time = world_.Time();
  const float game = static_cast<float>(time.delta_time);
  const float real = static_cast<float>(time.unscaled_delta_time);
  const size_t n = entries_.size();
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
  // frame) or leave (emptied in place until the pass is over).
  for (size_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    if (!e.playing) continue;
    int32_t rate = RateOf(e);
    if (rate < 1) continue;
    const float step = e.ignore_time_scale ? real : game;
    if (rate != e.period_rate) {
      e.period_rate = rate;
      e.period = 1.0f / static_cast<float>(rate);
    }
    const float period = e.period;
    e.timer += step;
    if (!e.waiting_loop && !(e.timer > period)) {
      if (e.timer + step > period) next_ticking_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    while (due < ticking_.size() && ticking_[due] < i) ++due;
    if (due + kAhead < ticking_.size()) fetch(due + kAhead);
    e.animator->Tick(game);  // `e` may move from here on
    if (entries_[i].waiting_loop) next_ticking_.push_back(static_cast<uint32_t>(i));
  }
}

void AnimatorClock::Compact() {
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (BaseAnimator* former = entries_[i].former) former->m_clockFormerSlot = -1;
    if (!entries_[i].animator) continue;
    if (kept != i) {
      entries_[kept] = entries_[i];
      hints_[kept] = hints_[i];
      entries_[kept].animator->m_clockSlot = static_cast<int32_t>(kept);
    }
    ++kept;
  }
  entries_.resize(kept);
  hints_.resize(kept);
  left_ = 0;
}

}  // namespace shell::Scripts::Sprite2dAnimator
