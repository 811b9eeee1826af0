#pragma once
// World service that advances the frame animators in the update phase (after every OnUpdate):
// one sweep without branches over a dense list of their timers, then a call to each animator that
// ticks or waits between loops (most ticks only move to the next frame: those are taken from the
// slot's Quick record). A map holds a thousand animators that tick a few times a second: the
// frames between their ticks then cost a few bytes each instead of a visit to every animator.
//
// An animator is on the list while its update would run (started, enabled, active); while on it,
// its timer lives here. The rates of the animations are read again when AnimationRates() moves.
// Animators are advanced in the order they joined, each as the calls before it left it.
// Frame-loop thread only.

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class SpriteRenderer;
class World;
}

namespace shell::Scripts::Sprite2dAnimator {

class BaseAnimator;
struct SpriteAnimation;

class AnimatorClock {
 public:
  // What the pass needs of an animator without visiting it; the animator keeps it current (Set).
  struct State {
    int32_t fps = 0;                           // the animator's own rate; 0: the animation's
    const SpriteAnimation* playing = nullptr;  // null while nothing plays (no time is added)
    bool ignore_time_scale = false;
    bool waiting_loop = false;
  };

  // What a tick that only moves to the next frame (or loops again at once) reads besides the
  // animator's own tick fields: a cache line per slot, the only one of the clock's a tick reads.
  // Such a tick then visits the animator's tick fields, its renderer and the frame copy's
  // renderer, and nothing else. The animator arms it whenever its state allows
  // (BaseAnimator::syncQuick); it holds while no object has gone and no event was wired since.
  // Its addresses are also fetched ahead for the ticks it does not take.
  struct alignas(64) Quick {
    BaseAnimator* animator = nullptr;
    engine::SpriteRenderer* renderer = nullptr;  // the animator's, shown on
    const SpriteAnimation* copy = nullptr;       // null: no frame event to raise
    engine::SpriteRenderer* copy_to = nullptr;   // where the copy's frame of the same index goes
    uint64_t gone = 0;                           // engine::ObjectsGone() when armed
    uint64_t wiring = 0;                         // EventWiring() when armed
    int32_t copy_limit = 0;                      // frames with an event slot (the copy's reach)
    bool armed = false;
    // The end of a run may be taken too: `finish` was the animator's onFinish, without listeners.
    bool wraps = false;
    // The frame shown is the run's last: the renderer's switch, which the end of the run sets, is
    // fetched ahead from then on.
    bool last = false;
    const void* finish = nullptr;
    bool operator==(const Quick&) const = default;
  };

  explicit AnimatorClock(engine::World& world);
  AnimatorClock(const AnimatorClock&) = delete;
  AnimatorClock& operator=(const AnimatorClock&) = delete;

  // Returns the animator's slot. Slots move when others have left: the clock tells the animator.
  // One that left and joins again before the next step gets its old slot back (it keeps its
  // place in the order).
  int32_t Join(BaseAnimator& animator, const State& state, float timer, int32_t former_slot);
  void Leave(int32_t slot);
  // The animator goes: a slot it left no longer names it.
  void Forget(BaseAnimator& animator, int32_t former_slot);
  void Set(int32_t slot, const State& state);
  float& TimerAt(int32_t slot) {
    Touch(static_cast<size_t>(slot));
    return timers_[static_cast<size_t>(slot)];
  }
  Quick& QuickAt(int32_t slot) { return quick_[static_cast<size_t>(slot)]; }
  // Fetches ahead the slot's lines that a change of its animator's state reads.
  void FetchSlot(int32_t slot) const {
    __builtin_prefetch(&slots_[static_cast<size_t>(slot)]);
    __builtin_prefetch(&quick_[static_cast<size_t>(slot)]);
  }
  size_t Count() const { return slots_.size() - left_; }
  engine::World& GetWorld() const { return world_; }

 private:
  struct Slot {
    State state;
    BaseAnimator* animator = nullptr;  // null once it left
    BaseAnimator* former = nullptr;    // the one that left, until the list is compacted
  };
  // Which of the step's deltas a timer takes.
  enum StepOf : uint8_t { kGameTime, kRealTime, kNoTime };

  void Step();
  void Compact();
  // Works out the slot's step and due value from its state and its animation's rate.
  void Refresh(size_t i);
  // Refresh for every slot once an animation's rate changed.
  void RefreshRates();
  // The slot `animator` left, while the clock still keeps it for it; null otherwise.
  Slot* LeftBy(const BaseAnimator& animator, int32_t slot);
  // The slot is about to be read or changed by a tick: one whose turn is still to come must not
  // show this step's time yet (TakeTurns).
  void Touch(size_t i) {
    if (i - ahead_from_ < ahead_count_) TakeTurns();
  }
  void TakeTurns();
  // The slot's animator is to be called with its timer as it is.
  bool Ticks(size_t i) const;
  // The slot's quick tick, when armed and taken (the animator then needs no call).
  bool TickQuickly(size_t i, float game_delta);

  engine::World& world_;
  // By slot. The pass reads only timers_, due_ and step_of_ for the animators not due: a few
  // bytes each, in arrays of their own.
  std::vector<float> timers_;
  // A timer not above it is not due: 1 / rate, NaN while waiting between loops, +inf while no time
  // is added.
  std::vector<float> due_;
  std::vector<StepOf> step_of_;
  std::vector<Slot> slots_;
  std::vector<Quick> quick_;  // read only for the animators due
  // While a step runs: its timers as they were before it, the slots it lists as due (in order),
  // and the slots whose timers are ahead of their turn while an animator is called (none between
  // steps, and none once the step goes one slot at a time).
  std::vector<float> before_;
  std::vector<uint32_t> due_slots_;
  size_t ahead_from_ = 0;
  size_t ahead_count_ = 0;
  size_t left_ = 0;                     // slots emptied and not yet compacted
  uint64_t rates_ = 0;                  // AnimationRates() the due values were worked out at
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace shell::Scripts::Sprite2dAnimator
