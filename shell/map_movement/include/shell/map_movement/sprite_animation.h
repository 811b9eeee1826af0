#pragma once
// The data of frame sprite animations and the events an animator raises.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object_arena.h"
#include "engine/media/sprite_frame.h"
#include "engine/media/sprite_renderer.h"

namespace shell::Scripts::Sprite2dAnimator {

class BaseAnimator;

using SpritePtr = std::shared_ptr<const engine::SpriteFrame>;

namespace detail {
inline uint64_t NewNameStamp() {
  static std::atomic<uint64_t> stamps{0};
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}
constinit inline thread_local uint64_t event_wiring = 1;
constinit inline thread_local uint64_t animation_rates = 1;
}  // namespace detail

// Counts the changes that can alter what raising a frame event does: listeners added or
// removed, events made, animations renamed, a walker's follower animations replaced. A shortcut
// past an event's listeners keeps the count it was taken at and holds while it reads the same.
// One count per thread, like the objects it is about.
inline uint64_t EventWiring() {
  return detail::event_wiring;
}
inline void ChangeEventWiring() {
  ++detail::event_wiring;
}
// Counts changes of animations' rates (SpriteAnimation::setFps): what the animator clock knows
// of them holds while it reads the same. One count per thread.
inline uint64_t AnimationRates() {
  return detail::animation_rates;
}

// A named list of frames, each shown for a number of ticks of `fps` per second. Content data:
// `framesDuration` has an entry per frame (a missing one counts as one tick).
class SpriteAnimation {
  std::string animationName;  // frame events are found by it: set through setAnimationName
  int32_t fps = 30;           // the clock keeps what follows from it: set through setFps
  uint64_t nameStamp = detail::NewNameStamp();

 public:
  std::vector<SpritePtr> frames;
  std::vector<int32_t> framesDuration;

  // Null / 1 for an index out of range.
  SpritePtr getFrame(int32_t index) const { return frameAt(index); }
  int32_t getFrameDuration(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < framesDuration.size()
               ? framesDuration[static_cast<size_t>(index)]
               : 1;
  }
  // getFrame without a copy of the handle (a tick shows thousands a second).
  const SpritePtr& frameAt(int32_t index) const {
    static const SpritePtr kNone;
    return index >= 0 && index < FramesCount() ? frames[static_cast<size_t>(index)] : kNone;
  }
  const std::string& Name() const { return animationName; }
  void setAnimationName(std::string name) {
    animationName = std::move(name);
    nameStamp = detail::NewNameStamp();
    ChangeEventWiring();
  }
  // Made anew for every animation and every rename, and copied only with the name: an animation
  // with the stamp it had has the name it had then, without comparing the text.
  uint64_t NameStamp() const { return nameStamp; }
  int32_t FPS() const { return fps; }
  void setFps(int32_t value) {
    fps = value;
    ++detail::animation_rates;
  }
  int32_t FramesCount() const { return static_cast<int32_t>(frames.size()); }
  // Shows frameAt(index) on `renderer`. The renderer holds a copy of `frames` shared by all that
  // show this animation, made again once `frames` changed there: a tick moves no reference count.
  void showFrameOn(engine::SpriteRenderer& renderer, int32_t index) const {
    if (index < 0 || index >= FramesCount()) return renderer.SetSprite(nullptr);
    size_t i = static_cast<size_t>(index);
    if (!shared_ || i >= shared_->size() || (*shared_)[i] != frames[i]) shareFrames();
    renderer.SetSpriteFrom(shared_, i);
  }

 private:
  void shareFrames() const;
  mutable std::shared_ptr<const engine::SpriteFrameList> shared_;
};

// A sprite and its duration in ticks; a plain record for content tools.
struct AnimationFrame {
  AnimationFrame() = default;
  AnimationFrame(SpritePtr sprite, int32_t duration) : frame(std::move(sprite)), duration(duration) {}
  SpritePtr frame;
  int32_t duration = 0;
};

// Key of a frame event: animation name and frame index, compared by value.
struct SpriteAnimatorEventInfo {
  std::string strAnimation;
  int32_t frame = 0;
};

// Orders keys (and name/frame pairs without a copy of the name) for the animator's event map.
struct SpriteAnimatorEventInfoLess {
  using is_transparent = void;
  struct View {
    std::string_view name;
    int32_t frame;
  };
  static View Of(const SpriteAnimatorEventInfo& k) { return {k.strAnimation, k.frame}; }
  static View Of(const View& v) { return v; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    View x = Of(a), y = Of(b);
    return x.name != y.name ? x.name < y.name : x.frame < y.frame;
  }
};

// An event with one argument, the animator that raised it. Listeners run in the order added,
// over the listeners there were when the event was raised: one may add, remove or clear
// listeners (itself too), stop or play the animator meanwhile. Frame-loop thread only.
class SpriteAnimatorEvent {
 public:
  using Listener = std::function<void(BaseAnimator*)>;

  // Returns an id for RemoveListener. `tag` lets C++ owners find their own listener.
  int32_t AddListener(Listener listener, const void* tag = nullptr);
  void RemoveListener(int32_t id);
  void RemoveListenersTagged(const void* tag);
  void RemoveAllListeners();
  bool HasListenerTagged(const void* tag) const;
  bool HasNoListeners() const { return entries_.empty() && added_.empty(); }
  // Exactly one listener, tagged `tag`, and none waiting to be added or dropped.
  bool OnlyListenerIs(const void* tag) const {
    return entries_.size() == 1 && added_.empty() && !removed_ && entries_[0].tag == tag &&
           !entries_[0].removed;
  }
  int32_t ListenerCount() const;
  void Invoke(BaseAnimator* animator) {
    // Over the entries present now, in place: nothing moves or frees them until depth_ is back at 0.
    ++depth_;
    for (size_t i = 0, n = entries_.size(); i < n; ++i)
      if (!entries_[i].removed && entries_[i].listener) entries_[i].listener(animator);
    --depth_;
    if (removed_ || !added_.empty()) Drop();
  }

 private:
  struct Entry {
    int32_t id;
    Listener listener;
    const void* tag;
    bool removed;
  };
  void Drop();
  // While an Invoke runs, entries_ neither grows nor shrinks (listeners are called in place):
  // new listeners wait in added_, removed ones are marked; both settle when no Invoke runs.
  // Beside the events in the object arena: a tick reaches the list of the frame it shows.
  std::vector<Entry, engine::ObjectArenaAllocator<Entry>> entries_;
  std::vector<Entry, engine::ObjectArenaAllocator<Entry>> added_;
  int32_t next_id_ = 1;
  int depth_ = 0;         // Invoke calls running
  bool removed_ = false;  // some entry waits to be dropped
};

}  // namespace shell::Scripts::Sprite2dAnimator
