#pragma once
// Frame-by-frame sprite animation. BaseAnimator holds the state machine (play, loop waits, one
// shot, backwards, random start and random animation, frame events); SpriteAnimator shows its
// frames on the node's sprite renderer.
//
// Set-up runs when the component is created and again from initialize: an empty list switches
// the component off. Frames advance once a frame while the component's update would run (the
// world's AnimatorClock advances them all after the OnUpdate walk), on game time or, with
// ignoreTimeScale, on real time; the 32-bit timer ticks when it is strictly above 1 / rate.
// Events (onPlay, onFinish, onStop, frame events) are raised synchronously from the call that
// causes them. An empty animation list makes play, playRandom and the event calls no-ops.
// Frame-loop thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bounds.h"
#include "engine/core/component.h"
#include "engine/core/ref_cache.h"
#include "engine/media/sprite_renderer.h"
#include "shell/map_movement/animator_clock.h"
#include "shell/map_movement/sprite_animation.h"

namespace engine {
class Random;
}

namespace shell::Scripts::Sprite2dAnimator {

using AnimationPtr = std::shared_ptr<SpriteAnimation>;
using EventPtr = std::shared_ptr<SpriteAnimatorEvent>;
// By frame index; in the object arena, beside the animators.
using FrameEvents = std::vector<EventPtr, engine::ObjectArenaAllocator<EventPtr>>;

// On a line of its own: the fields a tick reads (the first after the component's) are then one.
class alignas(engine::ObjectArena::kLineSize) BaseAnimator : public engine::Component {
  // Declared first and together: what a tick that only moves to the next frame reads of the
  // animator (quickTick; the clock fetches it ahead). Public fields among them keep their place
  // in the class's surface.
  AnimationPtr m_currSpriAnimation;

 public:
  int32_t m_frameIndex = 0;
  int32_t m_framesInAnimation = 0;
  int32_t m_frameDurationCounter = 0;
  bool oneShot = false;
  bool backwards = false;
  bool delayBetweenLoops = false;
  // What the quick tick's end of a run reads and writes besides.
  bool randomAnimation = false;
  float m_loopTimer = 0;

 private:
  int32_t m_clockSlot = -1;  // read at every turn

 public:
  EventPtr onFinish;

 private:
  bool m_bPlaying = false;
  bool m_bWaitingLoop = false;
  bool m_ignoreTimeScale = false;
  bool m_frameEventsStale = true;

 protected:
  // changeFrameAt shows the frame on m_spriteRenderer while it lives (a SpriteAnimator's): a tick
  // then does it without the virtual call, which reads the object's first line.
  bool m_showsOnRenderer = false;

 public:
  bool startAtRandomFrame = false;  // with the next, read at every play
  bool m_bRandomStartFrameApplied = false;

 private:
  AnimatorClock* m_clock = nullptr;

 protected:
  // The renderer a SpriteAnimator shows its frames on, here beside the rest a tick reads; set
  // through setRenderer, which tells the clock (the renderer is among a tick's visits).
  engine::Ref<engine::SpriteRenderer> m_spriteRenderer;
  engine::RefCache<engine::SpriteRenderer> m_spriteRendererCache;
  void setRenderer(engine::SpriteRenderer* renderer);

 private:
  int32_t m_fps = 0;
  float m_animationTimer = 0;  // the clock holds it while this animator is on the clock's list
  // A shortcut past the current animation's frame events (offerFrameCopy), for the full tick and
  // for arming the quick one.
  struct FrameCopy {
    const SpriteAnimation* of = nullptr;    // the animation whose events it stands for
    const SpriteAnimation* copy = nullptr;  // whose frame of the same index is shown on `to`
    uint64_t wiring = 0;
    engine::SpriteRenderer* offered = nullptr;  // `to`'s object while `to` is set and alive
    // Both handles were alive when engine::ObjectsGone() read this: they are while it still does.
    mutable uint64_t alive_at = ~uint64_t{0};
    engine::Ref<engine::SpriteRenderer> to;  // not set: checked, and no shortcut
    engine::Ref<engine::Component> owner;    // the listener's: the copy is made while it lives
    const void* tag = nullptr;
  };
  // An animation's frame events by index, made when it is shown and kept while the event map is
  // unchanged: a tick looks its event up without comparing names, and a walker turning back to a
  // direction takes its list back without a map search. Lists stay where they are made: a turn
  // then reads the list it takes and writes nothing of the others.
  struct FrameEventList {
    const SpriteAnimation* of = nullptr;
    uint64_t stamp = 0;  // of's NameStamp when made
    FrameEvents events;
    FrameCopy copy;
  };

  // Then, together, what a turn (stop, then play another animation) reads besides those lines.
  FrameEventList* m_frameEventList = nullptr;  // the current animation's, when made
  static constexpr size_t kFrameEventLists = 8;
  std::vector<FrameEventList> m_frameEventLists;
  // The onPlay, onFinish and onStop events as last seen without listeners: raising one again is
  // skipped while it and the event wiring are the same (a walker stops and plays at every turn).
  struct QuietEvent {
    const SpriteAnimatorEvent* event = nullptr;
    uint64_t wiring = 0;
  };
  std::array<QuietEvent, 3> m_quietEvents{};

 public:
  std::vector<AnimationPtr> listSpriAnimation;
  EventPtr onStop;
  EventPtr onPlay;

 private:
  size_t m_frameEventListNext = 0;  // the one replaced next when all are taken
  int32_t m_clockFormerSlot = -1;   // the slot it left, while the clock keeps it

 public:
  bool disableRendererOnFinish = false;
  bool playOnAwake = false;
  float minDelayBetweenLoops = 0;
  float maxDelayBetweenLoops = 2;

 public:
  std::string startAnimation;

  void initialize(std::vector<AnimationPtr> animations, std::string strStartAnimation, bool bPlayOnAwake);
  void play(const std::string& strName, bool bPlayOneShot, bool bPlayBackwards);
  void play(bool bPlayOneShot, bool bPlayBackwards);
  void playRandom(bool bPlayOneShot, bool bPlayBackwards);
  void stop();
  // stop(), then play(strName, ...).
  void stopAndPlay(const std::string& strName, bool bPlayOneShot, bool bPlayBackwards);
  // Fetches ahead what a stopAndPlay will read: the animator's own lines (round 0), then what
  // they point to (round 1, once round 0's lines are in).
  void FetchTurnLines(int round) const;
  const void* RendererFieldAddress() const { return &m_spriteRendererCache; }  // to fetch it ahead
  // Also switches the component on: a resumed animation must advance.
  void resume();
  void restart();

  // Null when the animation is not in the list or the frame is not below its frame count.
  EventPtr addCustomEvent(int32_t frame);
  EventPtr addCustomEvent(const std::string& animation, int32_t frame);
  EventPtr addCustomEventAtEnd(const std::string& strAnimation);
  EventPtr getCustomEvent(int32_t frame);
  EventPtr getCustomEvent(const std::string& strAnimation, int32_t frame);
  EventPtr getCustomEventAtEnd(const std::string& strAnimation);
  AnimationPtr getAnimation(const std::string& strName) const;
  // addCustomEvent for every frame of the current animation, as one list by frame index (empty
  // without a current animation). Valid until the next call that plays, stops or adds events.
  const FrameEvents& addCurrentFrameEvents();

  void setRandomDelayBetweenLoops(float min, float max);
  void setDelayBetweenLoops(float delay);

  bool bPlaying() const { return m_bPlaying; }
  int32_t frameIndex() const { return m_frameIndex; }
  const AnimationPtr& currentAnimation() const { return m_currSpriAnimation; }
  int32_t fps() const { return m_fps; }
  void setFps(int32_t value);
  void DisableRendererOnFinish(bool v) { disableRendererOnFinish = v; }
  void RandomAnimation(bool v) { randomAnimation = v; }
  void DelayBetweenLoops(bool v) { delayBetweenLoops = v; }
  void IgnoreTimeScale(bool v);
  bool ignoresTimeScale() const { return m_ignoreTimeScale; }
  void StartAtRandomFrame(bool v) { startAtRandomFrame = v; }

  // State, readable for scripts and tests. The setters keep the world's clock current.
  void setPlaying(bool playing);
  bool waitingLoop() const { return m_bWaitingLoop; }
  void setWaitingLoop(bool waiting);
  float animationTimer() const;
  void setAnimationTimer(float timer);
  void setCurrentAnimation(AnimationPtr animation);

  // Runs one frame update with these deltas (the clock passes the world's).
  void Advance(float game_delta, float real_delta);

  // For a listener that is the only one on every frame event of the current animation and does
  // nothing but show the same frame of `copy` on `renderer` while `owner` lives (a walker's
  // follower): the animator then shows it itself instead of raising those events, for as long
  // as no listener, event or animation name changes (EventWiring). Taken only when `tag` is
  // that only listener's; otherwise the events are raised as before.
  void offerFrameCopy(const void* tag, const SpriteAnimation* copy, engine::SpriteRenderer* renderer,
                      engine::Component* owner);
  // The copy offered under `tag` stands for the current animation's events.
  bool frameCopiedFor(const void* tag);

  ~BaseAnimator() override;

 protected:
  void OnCreate() override;
  void OnUpdatesChanged(bool updates) override;

  // In slot order: set-up, then the renderer hooks (no-ops here).
  virtual void setUp();
  virtual void changeFrame(const SpritePtr& sprite) { (void)sprite; }
  // changeFrame with the animation's frame `index`; a renderer may then hold the animation's frames.
  virtual void changeFrameAt(const SpriteAnimation& animation, int32_t index) {
    changeFrame(animation.frameAt(index));
  }
  virtual void setActiveRenderer(bool active) { (void)active; }
  virtual void flipSpriteX(bool flip) { (void)flip; }
  virtual void flipSpriteY(bool flip) { (void)flip; }

 private:
  friend class AnimatorClock;
  int32_t tickRate() const;
  // The rest of a frame update once the timer was advanced (the clock calls it when due).
  void Tick(float game_delta);
  void advanceFrame(float game_delta);
  float& timer();
  AnimatorClock::State clockState() const;
  void syncClock();
  // Arms the clock's quick tick for this animator when its state allows one, disarms it otherwise;
  // called after everything that changes what a tick would do.
  void syncQuick();
  // A tick that only moves to the next frame, shows it and copies it: done and true when the
  // armed record and the fields read now allow it; false, with nothing changed, otherwise.
  bool quickTick(AnimatorClock::Quick& quick, float game_delta);
  // quickTick's end of a run that loops again at once (onFinish quiet, no delay, no random pick).
  bool quickWrap(AnimatorClock::Quick& quick, float game_delta);
  // Shows frame `index` and its copy as the quick tick does.
  void showQuick(AnimatorClock::Quick& quick, int32_t index);
  // Fetches what the animator's tick will read, from its clock record.
  static void FetchTickLines(const AnimatorClock::Quick& quick);
  // The current animation's frame events are known, and there are none.
  bool noFrameEvents() const;
  void baseSetUp();
  enum Quiet { kQuietPlay, kQuietFinish, kQuietStop };
  // Raising `event` now would call no listener (remembered as quiet).
  bool silent(const EventPtr& event, Quiet which);
  void raise(const EventPtr& event, Quiet which);
  // Enabled(), from the line a tick reads while on the clock (only an enabled component is).
  bool enabledNow() const { return m_clockSlot >= 0 || Enabled(); }
  // setActiveRenderer, without the virtual call (the object's first line) while the renderer is
  // known; a SpriteAnimator's does the same.
  void switchRenderer(bool on);
  void showFrame();
  void raiseFrameEvent();
  void refreshFrameEvents();
  // refreshFrameEvents without arming: true when the current list changed.
  bool takeFrameEventList();
  bool frameCopyHolds() const;
  float randomRange(float min, float max);
  engine::Random& random();
  EventPtr customEvent(const std::string& animation, int32_t frame, bool create);

  std::map<SpriteAnimatorEventInfo, EventPtr, SpriteAnimatorEventInfoLess> m_dicCustomEvent;
};

class SpriteAnimator : public BaseAnimator {
 public:
  SpriteAnimator() { m_showsOnRenderer = true; }
  engine::SpriteRenderer* spriteRenderer() const { return m_spriteRendererCache.Get(m_spriteRenderer); }
  engine::Bounds spriteBounds() const;
  float halfHeight() const { return spriteBounds().size.y * 0.5f; }
  // The renderer hooks, public for the walker that drives its body animator.
  void changeFrame(const SpritePtr& sprite) override;
  void changeFrameAt(const SpriteAnimation& animation, int32_t index) final;
  // Final: the clock's quick tick calls the renderer's SetEnabled itself.
  void setActiveRenderer(bool active) final;
  // Final: a walker turning calls it without reading the object's first line.
  void flipSpriteX(bool flip) final;
  void flipSpriteY(bool flip) override;

 protected:
  void setUp() override;

 private:
  engine::SpriteRenderer* renderer();
};

}  // namespace shell::Scripts::Sprite2dAnimator
