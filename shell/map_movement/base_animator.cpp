/*
 * Plays sprite animations frame by frame. While an animator is updating, its timer lives in a slot
 * of the shared AnimatorClock, which tries quickTick for a due animator and falls back to the full
 * Tick. State the clock depends on is changed through setters that copy it to the slot and disarm
 * the quick record; syncQuick arms it again once a play or tick has settled. Custom events are
 * kept in a map by animation name and frame, and read through cached lists with one entry per
 * frame. Those caches carry stamps that show when they no longer hold.
 */
#include "shell/map_movement/base_animator.h"

#include "engine/core/node.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "shell/map_movement/animator_clock.h"

namespace shell::Scripts::Sprite2dAnimator {
namespace {

// Near the animators that raise them (a tick reaches its frame's event).
EventPtr MakeEvent() {
  // allocate_shared puts the event and its reference count into one arena block.
  return std::allocate_shared<SpriteAnimatorEvent>(engine::ObjectArenaAllocator<SpriteAnimatorEvent>{});
}

}  // namespace

// Can be called after OnCreate has already run setUp with an empty list and switched the component
// off: the second setUp finds the animations, and with playOnAwake play switches it on again.
void BaseAnimator::initialize(std::vector<AnimationPtr> animations, std::string strStartAnimation,
                              bool bPlayOnAwake) {
  listSpriAnimation = std::move(animations);
  startAnimation = std::move(strStartAnimation);
  playOnAwake = bPlayOnAwake;
  setUp();
}

void BaseAnimator::setUp() { baseSetUp(); }

void BaseAnimator::baseSetUp() {
  if (listSpriAnimation.empty()) {
    SetEnabled(false);
    return;
  }
  // Made only where missing, so a repeated set-up keeps the listeners already added.
  if (!onPlay) onPlay = MakeEvent();
  if (!onFinish) onFinish = MakeEvent();
  if (!onStop) onStop = MakeEvent();
  if (playOnAwake) {
    if (!oneShot) {
      if (delayBetweenLoops) {
        // A delayed loop starts with its delay: play below then shows no frame, and the first one
        // appears when m_loopTimer has run out. Equal limits use the value directly, without a
        // random draw.
        setWaitingLoop(true);
        m_loopTimer = minDelayBetweenLoops == maxDelayBetweenLoops
                          ? minDelayBetweenLoops
                          : randomRange(minDelayBetweenLoops, maxDelayBetweenLoops);
      } else {
        setWaitingLoop(false);
        m_loopTimer = 0;
      }
    }
    if (randomAnimation)
      playRandom(oneShot, backwards);
    else
      play(startAnimation, oneShot, backwards);
  }
  if (disableRendererOnFinish) switchRenderer(false);
}

// Asking for the animation that is already playing only switches the renderer on and takes the new
// flags; frame and timer run on. Any other case starts from the first frame, or the last when
// backwards.
void BaseAnimator::play(const std::string& strName, bool bPlayOneShot, bool bPlayBackwards) {
  switchRenderer(true);
  oneShot = bPlayOneShot;
  backwards = bPlayBackwards;
  if (m_currSpriAnimation && m_currSpriAnimation->Name() == strName && m_bPlaying) return;
  // An unknown name leaves no current animation, so clockState reports nothing playing and the
  // clock adds no time.
  if (!m_currSpriAnimation || m_currSpriAnimation->Name() != strName)
    setCurrentAnimation(getAnimation(strName));
  if (!m_currSpriAnimation) return;
  m_framesInAnimation = m_currSpriAnimation->FramesCount();
  if (m_framesInAnimation == 0) {
    setPlaying(false);
    return;
  }
  m_frameDurationCounter = 0;
  setAnimationTimer(0);
  // With 8 frames a backwards run starts at index 7.
  m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
  // The random start is used once; stop and stopAndPlay clear the flag, so the next play draws
  // again.
  if (startAtRandomFrame && !m_bRandomStartFrameApplied) {
    m_bRandomStartFrameApplied = true;
    m_frameIndex = random().Range(0, m_framesInAnimation - 1);
  }
  // Listeners run before the component is switched on and before the first frame is shown.
  raise(onPlay, kQuietPlay);
  setPlaying(true);
  // Switching on is what makes the animator join the clock, through OnUpdatesChanged.
  if (!enabledNow()) SetEnabled(true);
  // During a loop delay advanceFrame shows the first frame when the wait is over.
  if (!m_bWaitingLoop) showFrame();
  // The new animation's list, taken now: the record is then armed once, for it.
  takeFrameEventList();
  // The setters above disarmed the record; the state is final here, so it can be armed again.
  syncQuick();
}

void BaseAnimator::play(bool bPlayOneShot, bool bPlayBackwards) {
  if (listSpriAnimation.empty() || !listSpriAnimation.front()) return;
  play(listSpriAnimation.front()->Name(), bPlayOneShot, bPlayBackwards);
}

void BaseAnimator::playRandom(bool bPlayOneShot, bool bPlayBackwards) {
  if (listSpriAnimation.empty()) return;
  int index = random().Range(0, static_cast<int>(listSpriAnimation.size()));
  if (const AnimationPtr& a = listSpriAnimation[static_cast<size_t>(index)])
    play(a->Name(), bPlayOneShot, bPlayBackwards);
}

// The last frame stays visible unless disableRendererOnFinish is set. The frame index is left
// alone, so resume continues from it.
void BaseAnimator::stop() {
  m_bRandomStartFrameApplied = false;
  setPlaying(false);
  raise(onStop, kQuietStop);
  SetEnabled(false);
  switchRenderer(!disableRendererOnFinish);
}

void BaseAnimator::stopAndPlay(const std::string& strName, bool bPlayOneShot, bool bPlayBackwards) {
  // Between the two the component is off, and its renderer too with disableRendererOnFinish. Only
  // onStop's and onPlay's listeners could see that: without them it is skipped, and switching off
  // and on again (leaving the clock and joining it) with it.
  if (!enabledNow() || !silent(onStop, kQuietStop) || !silent(onPlay, kQuietPlay)) {
    stop();
    play(strName, bPlayOneShot, bPlayBackwards);
    return;
  }
  m_bRandomStartFrameApplied = false;
  // Without this, play would return early when the same animation is already running.
  setPlaying(false);
  play(strName, bPlayOneShot, bPlayBackwards);
}

void BaseAnimator::resume() {
  if (!m_currSpriAnimation) return;
  setPlaying(true);
  SetEnabled(true);
}

// Only the position goes back: the picture shown and the playing state stay as they are.
void BaseAnimator::restart() {
  m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
  m_frameDurationCounter = 0;
  setAnimationTimer(0);
}

// Shared by the add and get methods. Null for an unknown animation, for a frame outside 0 to
// FramesCount() - 1, and, without create, for a frame that has no event yet.
EventPtr BaseAnimator::customEvent(const std::string& animation, int32_t frame, bool create) {
  AnimationPtr a = getAnimation(animation);
  if (!a || frame < 0 || frame >= a->FramesCount()) return nullptr;
  auto it = m_dicCustomEvent.find(SpriteAnimatorEventInfoLess::View{animation, frame});
  if (it != m_dicCustomEvent.end()) return it->second;
  if (!create) return nullptr;
  auto event = MakeEvent();
  m_dicCustomEvent.emplace(SpriteAnimatorEventInfo{animation, frame}, event);
  // The cached lists lack the new event, so the next takeFrameEventList rebuilds. The wiring
  // change makes quick records and frame copies stamped earlier stop matching.
  m_frameEventsStale = true;
  ChangeEventWiring();
  return event;
}

// Uses the current animation, or the first in the list while none has been played.
EventPtr BaseAnimator::addCustomEvent(int32_t frame) {
  const AnimationPtr& a = m_currSpriAnimation ? m_currSpriAnimation
                          : listSpriAnimation.empty() ? m_currSpriAnimation
                                                      : listSpriAnimation.front();
  return a ? customEvent(a->Name(), frame, true) : nullptr;
}

EventPtr BaseAnimator::addCustomEvent(const std::string& animation, int32_t frame) {
  return customEvent(animation, frame, true);
}

// The last frame of 8 is index 7. An animation without frames gives -1, which customEvent turns
// down with null.
EventPtr BaseAnimator::addCustomEventAtEnd(const std::string& strAnimation) {
  AnimationPtr a = getAnimation(strAnimation);
  return a ? customEvent(strAnimation, a->FramesCount() - 1, true) : nullptr;
}

EventPtr BaseAnimator::getCustomEvent(int32_t frame) {
  if (listSpriAnimation.empty() || !listSpriAnimation.front()) return nullptr;
  return customEvent(listSpriAnimation.front()->Name(), frame, false);
}

EventPtr BaseAnimator::getCustomEvent(const std::string& strAnimation, int32_t frame) {
  return customEvent(strAnimation, frame, false);
}

EventPtr BaseAnimator::getCustomEventAtEnd(const std::string& strAnimation) {
  AnimationPtr a = getAnimation(strAnimation);
  return a ? customEvent(strAnimation, a->FramesCount() - 1, false) : nullptr;
}

// Null entries are skipped, and of two animations with the same name the first wins.
AnimationPtr BaseAnimator::getAnimation(const std::string& strName) const {
  for (const auto& a : listSpriAnimation)
    if (a && a->Name() == strName) return a;
  return nullptr;
}

// Also turns the delay on. With a max of 0 or less the loop timer stays at 0, and the next run
// starts in the tick that ended the last one.
void BaseAnimator::setRandomDelayBetweenLoops(float min, float max) {
  delayBetweenLoops = true;
  minDelayBetweenLoops = min;
  maxDelayBetweenLoops = max;
}

void BaseAnimator::setDelayBetweenLoops(float delay) { setRandomDelayBetweenLoops(delay, delay); }

void BaseAnimator::OnCreate() {
  // Needed before setUp: play may switch the component on, and OnUpdatesChanged cannot join
  // without a clock.
  m_clock = &GetWorld().Service<AnimatorClock>();
  setUp();
}

// Leave keeps a pointer to the animator in the emptied slot so that it can return there; Forget
// erases it, or the clock's next compaction would write into a destroyed object.
BaseAnimator::~BaseAnimator() {
  if (m_clockSlot >= 0) m_clock->Leave(m_clockSlot);
  if (m_clock) m_clock->Forget(*this, m_clockSlot >= 0 ? m_clockSlot : m_clockFormerSlot);
}

// Moves the timer between the field and the slot; exactly one of them is current, depending on
// m_clockSlot. A call that changes nothing returns at once.
void BaseAnimator::OnUpdatesChanged(bool updates) {
  if (!m_clock || updates == (m_clockSlot >= 0)) return;
  if (updates) {
    // Passing the former slot lets an animator that was switched off and on before the next
    // compaction take its old place in the tick order.
    m_clockSlot = m_clock->Join(*this, clockState(), m_animationTimer, m_clockFormerSlot);
    m_clockFormerSlot = -1;
    syncQuick();
  } else {
    // Read while the slot still belongs to this animator.
    m_animationTimer = m_clock->TimerAt(m_clockSlot);
    m_clock->Leave(m_clockSlot);
    m_clockFormerSlot = m_clockSlot;
    m_clockSlot = -1;
  }
}

// A null animation stands for "not playing"; the clock gives such a slot no time.
AnimatorClock::State BaseAnimator::clockState() const {
  return {m_fps, m_bPlaying ? m_currSpriAnimation.get() : nullptr, m_ignoreTimeScale, m_bWaitingLoop};
}

// To be called after each change to a field that clockState reads: the clock decides from its own
// copy whether a tick is due.
void BaseAnimator::syncClock() {
  if (m_clockSlot < 0) return;
  m_clock->Set(m_clockSlot, clockState());
  // Until the call that changed the state is over (a play, a tick) or the next tick: both arm it
  // again when they may.
  AnimatorClock::Quick& quick = m_clock->QuickAt(m_clockSlot);
  if (quick.armed) quick.armed = false;
}

// Do not keep the reference across anything that may join, leave or compact the clock, since slots
// move.
float& BaseAnimator::timer() {
  return m_clockSlot >= 0 ? m_clock->TimerAt(m_clockSlot) : m_animationTimer;
}

float BaseAnimator::animationTimer() const {
  return m_clockSlot >= 0 ? m_clock->TimerAt(m_clockSlot) : m_animationTimer;
}

void BaseAnimator::setAnimationTimer(float value) {
  timer() = value;
}

void BaseAnimator::setPlaying(bool playing) {
  m_bPlaying = playing;
  syncClock();
}

void BaseAnimator::setWaitingLoop(bool waiting) {
  m_bWaitingLoop = waiting;
  syncClock();
}

void BaseAnimator::setCurrentAnimation(AnimationPtr animation) {
  m_currSpriAnimation = std::move(animation);
  syncClock();
}

void BaseAnimator::setFps(int32_t value) {
  m_fps = value;
  syncClock();
}

void BaseAnimator::IgnoreTimeScale(bool v) {
  m_ignoreTimeScale = v;
  syncClock();
}

// A positive m_fps overrides the animation's own rate. This must agree with the clock's choice in
// Refresh.
int32_t BaseAnimator::tickRate() const {
  return m_fps > 0 ? m_fps : (m_currSpriAnimation ? m_currSpriAnimation->FPS() : 0);
}

// Moves the animator by hand, under the same conditions in which the clock would add time. The
// delta goes on the timer first, because Tick only compares it.
void BaseAnimator::Advance(float game_delta, float real_delta) {
  if (tickRate() < 1 || !m_currSpriAnimation || !m_bPlaying) return;
  timer() += m_ignoreTimeScale ? real_delta : game_delta;
  Tick(game_delta);
}

// The record is synced last, since setters and listeners inside advanceFrame may have disarmed it
// or changed what it describes.
void BaseAnimator::Tick(float game_delta) {
  advanceFrame(game_delta);
  syncQuick();
}

void BaseAnimator::advanceFrame(float game_delta) {
  int32_t rate = tickRate();
  // Read before any listener runs (one may play another animation or clear the list).
  const SpriteAnimation* current = m_currSpriAnimation.get();
  if (!m_bWaitingLoop && timer() > 1.0f / static_cast<float>(rate)) {
    ++m_frameDurationCounter;
    // Set to zero rather than reduced by a period: a delta of 0.35 s at rate 10 moves one step,
    // not three.
    timer() = 0;
    // A finished one-shot of 4 frames leaves the index at 4; after resume it is brought back to
    // the start here, before getFrameDuration uses it.
    if (m_frameIndex < 0 || m_frameIndex > m_framesInAnimation - 1) {
      m_frameDurationCounter = 0;
      m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
    }
    if (m_frameDurationCounter >= current->getFrameDuration(m_frameIndex)) {
      m_frameDurationCounter = 0;
      m_frameIndex += backwards ? -1 : 1;
      if (m_frameIndex >= 0 && m_frameIndex < m_framesInAnimation) {
        showFrame();
      } else {
        // Raised at the end of each run, looping ones included.
        raise(onFinish, kQuietFinish);
        if (oneShot) {
          stop();
          return;
        }
        // Entered without a delay too: the timer is then 0, and the block below ends the wait
        // within this tick.
        setWaitingLoop(true);
        m_loopTimer = 0;
        if (delayBetweenLoops) {
          switchRenderer(!disableRendererOnFinish);
          if (maxDelayBetweenLoops > 0) m_loopTimer = randomRange(minDelayBetweenLoops, maxDelayBetweenLoops);
        }
      }
      // After the end of a run the index lies outside the list, so nothing is raised there unless
      // a listener has started something else.
      raiseFrameEvent();
    }
  }
  if (m_bWaitingLoop) {
    m_loopTimer -= game_delta;
    if (m_loopTimer > 0) return;
    // Must come before playRandom, because play shows its first frame only when not waiting.
    setWaitingLoop(false);
    if (randomAnimation) {
      playRandom(oneShot, backwards);
    } else {
      switchRenderer(true);
      m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
      showFrame();
      // The first frame of a new run is reached too: without this its frame event never fired.
      raiseFrameEvent();
    }
  }
}

// Collects what quickTick may take for granted until a stamp changes. Armed only when frames go
// straight to a renderer, an animation is running outside a loop wait, and frame events are either
// absent or replaced by a frame copy.
void BaseAnimator::syncQuick() {
  if (m_clockSlot < 0) return;
  engine::SpriteRenderer* renderer = m_spriteRendererCache.Get(m_spriteRenderer);
  const FrameEventList* copies = frameCopyHolds() ? m_frameEventList : nullptr;
  AnimatorClock::Quick q{.animator = this,
                         .renderer = renderer,
                         .copy = copies ? copies->copy.copy : nullptr,
                         .copy_to = copies ? copies->copy.offered : nullptr,
                         .gone = engine::ObjectsGone(),
                         .wiring = EventWiring(),
                         .copy_limit = copies ? static_cast<int32_t>(copies->events.size()) : 0,
                         .armed = m_showsOnRenderer && renderer && m_currSpriAnimation && m_bPlaying &&
                                  !m_bWaitingLoop && (copies || noFrameEvents())};
  // The end of a run may be handled quickly only while onFinish has no listeners. The pointer is
  // kept so that quickWrap notices a replaced event.
  if (q.armed && silent(onFinish, kQuietFinish)) {
    q.wraps = true;
    q.finish = onFinish.get();
  }
  // Written only where it changed: a line written at every tick is written back at every tick.
  AnimatorClock::Quick& slot = m_clock->QuickAt(m_clockSlot);
  if (!(slot == q)) slot = q;
}

// A missing or outdated list counts as "may have events": the full tick then runs and refreshes
// the list when it reaches a frame.
bool BaseAnimator::noFrameEvents() const {
  const SpriteAnimation* current = m_currSpriAnimation.get();
  const FrameEventList* list = m_frameEventList;
  if (!current || m_frameEventsStale || !list || current != list->of || current->NameStamp() != list->stamp)
    return false;
  for (const EventPtr& e : list->events)
    if (e) return false;
  return true;
}

// Returning false must leave the animator untouched, because the clock then runs the full Tick on
// the same state. On true the clock resets the timer.
bool BaseAnimator::quickTick(AnimatorClock::Quick& q, float game_delta) {
  // What advanceFrame, showFrame and raiseFrameEvent do for a frame within the run, as long as
  // nothing the record stands for changed: the public fields are read as they are now.
  if (q.gone != engine::ObjectsGone() || q.wiring != EventWiring()) return false;
  const SpriteAnimation* current = m_currSpriAnimation.get();
  const int32_t index = m_frameIndex;
  if (!current || index < 0 || index > m_framesInAnimation - 1) return false;
  const int32_t counter = m_frameDurationCounter + 1;
  // With duration 3, counters 1 and 2 end here; the third moves to the next frame.
  if (counter < current->getFrameDuration(index)) {
    m_frameDurationCounter = counter;
    return true;
  }
  const int32_t next = index + (backwards ? -1 : 1);
  if (next < 0 || next >= m_framesInAnimation) return q.wraps && quickWrap(q, game_delta);
  m_frameDurationCounter = 0;
  m_frameIndex = next;
  showQuick(q, next);
  return true;
}

void BaseAnimator::showQuick(AnimatorClock::Quick& q, int32_t index) {
  // showFrame, then raiseFrameEvent's frame copy.
  m_currSpriAnimation->showFrameOn(*q.renderer, index);
  // The copy may have fewer frames than the current animation, so both limits are checked.
  if (q.copy && index < q.copy_limit && index < q.copy->FramesCount()) q.copy->showFrameOn(*q.copy_to, index);
  // Marks that the next frame change will wrap, which tells FetchTickLines to fetch the renderer's
  // enabled field as well.
  bool last = index == (backwards ? 0 : m_framesInAnimation - 1);
  if (q.last != last) q.last = last;
}

bool BaseAnimator::quickWrap(AnimatorClock::Quick& q, float game_delta) {
  // advanceFrame's finish and its wait of no time, without the calls whose effects cancel out
  // (waiting between loops on and off again).
  float loop_timer = 0;
  loop_timer -= game_delta;
  // Conditions that need the full path are checked before anything is written. The timer can be
  // above 0 only for a negative delta; for 0.02 it ends at -0.02, as in advanceFrame.
  if (oneShot || delayBetweenLoops || randomAnimation || onFinish.get() != q.finish || loop_timer > 0)
    return false;
  m_frameDurationCounter = 0;
  m_loopTimer = loop_timer;
  q.renderer->SetEnabled(true);
  m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
  showQuick(q, m_frameIndex);
  return true;
}

// Prefetching only: it changes no state, and ticks give the same result without it.
void BaseAnimator::FetchTickLines(const AnimatorClock::Quick& q) {
  const BaseAnimator* a = q.animator;
  if (!a) return;
  __builtin_prefetch(&a->m_currSpriAnimation);
  __builtin_prefetch(&a->m_showsOnRenderer);  // the end of the quick tick's fields
  // An unarmed record means the full tick will run, which touches more of the object.
  if (!q.armed) {
    __builtin_prefetch(a);  // the virtual calls
    __builtin_prefetch(&a->m_spriteRenderer);
    __builtin_prefetch(&a->m_frameEventList);
  }
  // The renderers are known alive only while no object went.
  if (q.gone != engine::ObjectsGone()) return;
  if (q.renderer) __builtin_prefetch(q.renderer->SpriteFieldAddress());
  if (q.copy_to) __builtin_prefetch(q.copy_to->SpriteFieldAddress());
  if (q.last && q.wraps && q.renderer) __builtin_prefetch(q.renderer->EnabledFieldAddress());
}

// Meant to be called in rounds: round 0 fetches the object's own lines without reading them, and a
// later round reads those fields to fetch what they point to.
void BaseAnimator::FetchTurnLines(int round) const {
  const char* self = reinterpret_cast<const char*>(this);
  if (round == 0) {
    // From the component's enabled flag to the list of animations: the tick's and the turn's fields.
    for (size_t line = 1; line < 6; ++line) __builtin_prefetch(self + line * engine::ObjectArena::kLineSize);
    return;
  }
  if (!m_frameEventLists.empty()) {
    const char* lists = reinterpret_cast<const char*>(m_frameEventLists.data());
    const char* end = reinterpret_cast<const char*>(m_frameEventLists.data() + m_frameEventLists.size());
    for (; lists < end; lists += engine::ObjectArena::kLineSize) __builtin_prefetch(lists);
  }
  if (!listSpriAnimation.empty()) {
    __builtin_prefetch(listSpriAnimation.data());
    __builtin_prefetch(&listSpriAnimation.back());
  }
  if (m_clockSlot >= 0) m_clock->FetchSlot(m_clockSlot);
  if (const engine::SpriteRenderer* r =
          m_showsOnRenderer ? m_spriteRendererCache.Get(m_spriteRenderer) : nullptr) {
    __builtin_prefetch(r->EnabledFieldAddress());
    __builtin_prefetch(r->SpriteFieldAddress());
  }
}

// The quick record depends on the list in use, so it is rebuilt only when that may have changed.
void BaseAnimator::refreshFrameEvents() {
  if (takeFrameEventList()) syncQuick();
}

// Points m_frameEventList at the list for the current animation and returns whether it had to look
// beyond the one in use. A list matches by animation and name stamp, because the map is keyed by
// name and a renamed animation has other events.
bool BaseAnimator::takeFrameEventList() {
  const SpriteAnimation* current = m_currSpriAnimation.get();
  const FrameEventList* shown = m_frameEventList;
  if (current && !m_frameEventsStale && shown && shown->of == current && shown->stamp == current->NameStamp())
    return false;
  m_frameEventList = nullptr;
  if (!current) return true;
  if (m_frameEventsStale) {
    // The map changed: no list kept is known to be right.
    for (auto& list : m_frameEventLists) list.of = nullptr;
  } else {
    for (auto& list : m_frameEventLists)
      if (list.of == current && list.stamp == current->NameStamp() &&
          list.events.size() == static_cast<size_t>(current->FramesCount())) {
        m_frameEventList = &list;
        return true;
      }
  }
  // A free place, or the oldest. A new place may move the others: none is pointed at now.
  FrameEventList* spot = nullptr;
  for (auto& list : m_frameEventLists)
    if (!list.of) {
      spot = &list;
      break;
    }
  if (!spot && m_frameEventLists.size() < kFrameEventLists) spot = &m_frameEventLists.emplace_back();
  // Round robin: with three places the picks go 0, 1, 2, 0.
  if (!spot) spot = &m_frameEventLists[m_frameEventListNext++ % m_frameEventLists.size()];
  m_frameEventsStale = false;
  spot->of = current;
  spot->stamp = current->NameStamp();
  // A copy offered for the list's former animation must not carry over.
  spot->copy = FrameCopy{};
  // One entry per frame, null where the frame has no event.
  spot->events.assign(static_cast<size_t>(current->FramesCount()), nullptr);
  const std::string& name = current->Name();
  // The entries of one name lie together in frame order, so the walk starts at frame 0 and stops
  // at the next name.
  for (auto it = m_dicCustomEvent.lower_bound(SpriteAnimatorEventInfoLess::View{name, 0});
       it != m_dicCustomEvent.end() && it->first.strAnimation == name; ++it)
    if (it->first.frame >= 0 && it->first.frame < current->FramesCount())
      spot->events[static_cast<size_t>(it->first.frame)] = it->second;
  m_frameEventList = spot;
  return true;
}

// Gives each frame of the current animation an event and returns the list. The reference points
// into the cached lists, so use it before another list is taken.
const FrameEvents& BaseAnimator::addCurrentFrameEvents() {
  refreshFrameEvents();
  if (!m_currSpriAnimation || getAnimation(m_currSpriAnimation->Name()) == nullptr) {
    // Not in the list (addCustomEvent would make nothing): no events.
    static const FrameEvents kNone;
    return kNone;
  }
  // addCustomEvent leaves the list where it is until the next refresh.
  const FrameEvents& events = m_frameEventList->events;
  for (size_t i = 0; i < events.size(); ++i)
    if (!events[i]) addCustomEvent(m_currSpriAnimation->Name(), static_cast<int32_t>(i));
  // Creating events marked the lists stale; this rebuild puts them in.
  refreshFrameEvents();
  return m_frameEventList->events;
}

// Whether raiseFrameEvent may draw the offered copy instead of invoking the event. The object
// references are resolved again only when some object has gone since the last check; otherwise
// comparing two numbers is enough.
bool BaseAnimator::frameCopyHolds() const {
  if (!m_frameEventList) return false;
  const FrameCopy& c = m_frameEventList->copy;
  if (!c.of || c.of != m_currSpriAnimation.get() || c.of != m_frameEventList->of || m_frameEventsStale ||
      c.wiring != EventWiring())
    return false;
  if (c.alive_at == engine::ObjectsGone()) return true;
  if (!c.to.Get() || !c.owner.Get()) return false;
  c.alive_at = engine::ObjectsGone();
  return true;
}

// Lets a listener that only mirrors the frame onto another renderer have that done directly. The
// tag identifies the listener, and the owner must stay alive for the copy to hold.
void BaseAnimator::offerFrameCopy(const void* tag, const SpriteAnimation* copy,
                                  engine::SpriteRenderer* renderer, engine::Component* owner) {
  refreshFrameEvents();
  const SpriteAnimation* current = m_currSpriAnimation.get();
  if (!current || !copy || !renderer || !owner || !m_frameEventList) return;
  FrameCopy& c = m_frameEventList->copy;
  // Compared with offered, not to: a refused offer leaves to empty but is still recognised here
  // when repeated.
  if (c.of == current && c.wiring == EventWiring() && c.tag == tag && c.copy == copy &&
      c.offered == renderer && c.owner.Get() == owner)
    return;  // checked already: nothing changed since
  const FrameEvents& events = m_frameEventList->events;
  // Each frame needs an event whose only listener has this tag. A frame without one would have
  // mirrored nothing, while the copy would draw it.
  bool only = !events.empty();
  for (const EventPtr& e : events) only = only && e && e->OnlyListenerIs(tag);
  c = FrameCopy{.of = current,
                .copy = copy,
                .wiring = EventWiring(),
                .offered = renderer,
                .to = only ? renderer : nullptr,
                .owner = owner,
                .tag = tag};
  syncQuick();
}

// Tells a listener whether its own copy is in effect, so that it can tell when the mirroring is
// done for it.
bool BaseAnimator::frameCopiedFor(const void* tag) {
  refreshFrameEvents();
  return m_frameEventList && m_frameEventList->copy.tag == tag && frameCopyHolds();
}

void BaseAnimator::raiseFrameEvent() {
  if (!m_currSpriAnimation) return;
  if (frameCopyHolds()) {
    // What the only listener would do (offerFrameCopy).
    const FrameEventList& list = *m_frameEventList;
    // Checked against both the event list and the copy's own frame count, which may differ.
    if (m_frameIndex >= 0 && static_cast<size_t>(m_frameIndex) < list.events.size() &&
        m_frameIndex < list.copy.copy->FramesCount())
      list.copy.copy->showFrameOn(*list.copy.offered, m_frameIndex);
    return;
  }
  refreshFrameEvents();
  const FrameEventList* list = m_frameEventList;
  if (!list || m_frameIndex < 0 || static_cast<size_t>(m_frameIndex) >= list->events.size()) return;
  size_t index = static_cast<size_t>(m_frameIndex);
  if (EventPtr event = list->events[index]) {  // held: a listener may clear the map
    event->Invoke(this);
  }
}

// Remembers only the answer "no listeners", together with the wiring stamp; listeners are counted
// again once the wiring changes. A null event is silent as well.
bool BaseAnimator::silent(const EventPtr& event, Quiet which) {
  QuietEvent& quiet = m_quietEvents[which];
  if (!event || (event.get() == quiet.event && quiet.wiring == EventWiring())) return true;
  if (!event->HasNoListeners()) return false;
  quiet = {event.get(), EventWiring()};
  return true;
}

void BaseAnimator::raise(const EventPtr& event, Quiet which) {
  if (silent(event, which)) return;
  EventPtr held = event;  // a listener may replace the field
  held->Invoke(this);
}

// Goes straight to the cached renderer when there is one; otherwise the virtual setActiveRenderer
// decides. showFrame chooses in the same way.
void BaseAnimator::switchRenderer(bool on) {
  if (m_showsOnRenderer)
    if (engine::SpriteRenderer* r = m_spriteRendererCache.Get(m_spriteRenderer)) return r->SetEnabled(on);
  setActiveRenderer(on);
}

void BaseAnimator::showFrame() {
  if (!m_currSpriAnimation) return;
  if (m_showsOnRenderer)
    if (engine::SpriteRenderer* r = m_spriteRendererCache.Get(m_spriteRenderer))
      return m_currSpriAnimation->showFrameOn(*r, m_frameIndex);
  changeFrameAt(*m_currSpriAnimation, m_frameIndex);
}

float BaseAnimator::randomRange(float min, float max) {
  return random().Range(min, max);
}

engine::Random& BaseAnimator::random() {
  // The clock's world is the node's: it is at hand where the node's world pointer is not.
  return (m_clock ? m_clock->GetWorld() : GetWorld()).Service<engine::Random>();
}

void BaseAnimator::setRenderer(engine::SpriteRenderer* renderer) {
  m_spriteRenderer = renderer;
  // The quick record holds the renderer as a plain pointer, so it has to follow the change.
  syncQuick();
}

void SpriteAnimator::setUp() {
  // Before the base set-up, which may start playing and show a frame at once.
  setRenderer(renderer());
  BaseAnimator::setUp();
}

// Null only when there is no node. A renderer found or added is stored, so later calls return the
// cached one.
engine::SpriteRenderer* SpriteAnimator::renderer() {
  if (auto* r = m_spriteRendererCache.Get(m_spriteRenderer)) return r;
  engine::Node* node = GetNode();
  if (!node) return nullptr;
  // The animator needs a renderer on its node and brings one when there is none.
  auto* r = node->GetComponent<engine::SpriteRenderer>();
  if (!r) r = node->AddComponent<engine::SpriteRenderer>();
  setRenderer(r);
  return r;
}

void SpriteAnimator::changeFrame(const SpritePtr& sprite) {
  if (auto* r = renderer()) r->SetSprite(sprite);
}

// Reached from showFrame when no cached renderer is at hand; renderer() then finds or adds one.
void SpriteAnimator::changeFrameAt(const SpriteAnimation& animation, int32_t index) {
  if (auto* r = renderer()) animation.showFrameOn(*r, index);
}

void SpriteAnimator::setActiveRenderer(bool active) {
  if (auto* r = renderer()) r->SetEnabled(active);
}

void SpriteAnimator::flipSpriteX(bool flip) {
  if (auto* r = renderer()) r->SetFlipX(flip);
}

void SpriteAnimator::flipSpriteY(bool flip) {
  if (auto* r = renderer()) r->SetFlipY(flip);
}

// Const, so it cannot add a renderer as the methods above may; without one it returns default
// bounds.
engine::Bounds SpriteAnimator::spriteBounds() const {
  auto* r = spriteRenderer();
  return r ? r->GetBounds() : engine::Bounds{};
}

}  // namespace shell::Scripts::Sprite2dAnimator
