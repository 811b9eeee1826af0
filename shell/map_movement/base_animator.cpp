#include "shell/map_movement/base_animator.h"

#include "engine/core/node.h"
#include "engine/core/random.h"
#include "engine/core/world.h"

namespace shell::Scripts::Sprite2dAnimator {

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
  if (!onPlay) onPlay = std::make_shared<SpriteAnimatorEvent>();
  if (!onFinish) onFinish = std::make_shared<SpriteAnimatorEvent>();
  if (!onStop) onStop = std::make_shared<SpriteAnimatorEvent>();
  if (playOnAwake) {
    if (!oneShot) {
      if (delayBetweenLoops) {
        m_bWaitingLoop = true;
        m_loopTimer = minDelayBetweenLoops == maxDelayBetweenLoops
                          ? minDelayBetweenLoops
                          : randomRange(minDelayBetweenLoops, maxDelayBetweenLoops);
      } else {
        m_bWaitingLoop = false;
        m_loopTimer = 0;
      }
    }
    if (randomAnimation)
      playRandom(oneShot, backwards);
    else
      play(startAnimation, oneShot, backwards);
  }
  if (disableRendererOnFinish) setActiveRenderer(false);
}

void BaseAnimator::play(const std::string& strName, bool bPlayOneShot, bool bPlayBackwards) {
  setActiveRenderer(true);
  oneShot = bPlayOneShot;
  backwards = bPlayBackwards;
  if (m_currSpriAnimation && m_currSpriAnimation->Name() == strName && m_bPlaying) return;
  if (!m_currSpriAnimation || m_currSpriAnimation->Name() != strName) m_currSpriAnimation = getAnimation(strName);
  if (!m_currSpriAnimation) return;
  m_framesInAnimation = m_currSpriAnimation->FramesCount();
  if (m_framesInAnimation == 0) {
    m_bPlaying = false;
    return;
  }
  m_frameDurationCounter = 0;
  m_animationTimer = 0;
  m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
  if (startAtRandomFrame && !m_bRandomStartFrameApplied) {
    m_bRandomStartFrameApplied = true;
    m_frameIndex = GetWorld().Service<engine::Random>().Range(0, m_framesInAnimation - 1);
  }
  raise(onPlay);
  m_bPlaying = true;
  if (!Enabled()) SetEnabled(true);
  if (!m_bWaitingLoop) showFrame();
}

void BaseAnimator::play(bool bPlayOneShot, bool bPlayBackwards) {
  if (listSpriAnimation.empty() || !listSpriAnimation.front()) return;
  play(listSpriAnimation.front()->Name(), bPlayOneShot, bPlayBackwards);
}

void BaseAnimator::playRandom(bool bPlayOneShot, bool bPlayBackwards) {
  if (listSpriAnimation.empty()) return;
  int index = GetWorld().Service<engine::Random>().Range(0, static_cast<int>(listSpriAnimation.size()));
  if (const AnimationPtr& a = listSpriAnimation[static_cast<size_t>(index)])
    play(a->Name(), bPlayOneShot, bPlayBackwards);
}

void BaseAnimator::stop() {
  m_bRandomStartFrameApplied = false;
  m_bPlaying = false;
  raise(onStop);
  SetEnabled(false);
  setActiveRenderer(!disableRendererOnFinish);
}

void BaseAnimator::resume() {
  if (!m_currSpriAnimation) return;
  m_bPlaying = true;
  SetEnabled(true);
}

void BaseAnimator::restart() {
  m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
  m_frameDurationCounter = 0;
  m_animationTimer = 0;
}

EventPtr BaseAnimator::customEvent(const std::string& animation, int32_t frame, bool create) {
  AnimationPtr a = getAnimation(animation);
  if (!a || frame < 0 || frame >= a->FramesCount()) return nullptr;
  auto it = m_dicCustomEvent.find(SpriteAnimatorEventInfoLess::View{animation, frame});
  if (it != m_dicCustomEvent.end()) return it->second;
  if (!create) return nullptr;
  auto event = std::make_shared<SpriteAnimatorEvent>();
  m_dicCustomEvent.emplace(SpriteAnimatorEventInfo{animation, frame}, event);
  m_frameEventsStale = true;
  return event;
}

EventPtr BaseAnimator::addCustomEvent(int32_t frame) {
  const AnimationPtr& a = m_currSpriAnimation ? m_currSpriAnimation
                          : listSpriAnimation.empty() ? m_currSpriAnimation
                                                      : listSpriAnimation.front();
  return a ? customEvent(a->Name(), frame, true) : nullptr;
}

EventPtr BaseAnimator::addCustomEvent(const std::string& animation, int32_t frame) {
  return customEvent(animation, frame, true);
}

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

AnimationPtr BaseAnimator::getAnimation(const std::string& strName) const {
  for (const auto& a : listSpriAnimation)
    if (a && a->Name() == strName) return a;
  return nullptr;
}

void BaseAnimator::setRandomDelayBetweenLoops(float min, float max) {
  delayBetweenLoops = true;
  minDelayBetweenLoops = min;
  maxDelayBetweenLoops = max;
}

void BaseAnimator::setDelayBetweenLoops(float delay) { setRandomDelayBetweenLoops(delay, delay); }

void BaseAnimator::OnCreate() {
  m_world = &GetWorld();
  setUp();
}

void BaseAnimator::OnUpdate() {
  const engine::FrameTime& t = m_world->Time();
  Advance(static_cast<float>(t.delta_time), static_cast<float>(t.unscaled_delta_time));
}

void BaseAnimator::Advance(float game_delta, float real_delta) {
  int32_t rate = m_fps > 0 ? m_fps : (m_currSpriAnimation ? m_currSpriAnimation->FPS() : 0);
  if (rate < 1 || !m_currSpriAnimation || !m_bPlaying) return;
  // Read before any listener runs (one may play another animation or clear the list).
  const SpriteAnimation* current = m_currSpriAnimation.get();
  m_animationTimer += ignoreTimeScale ? real_delta : game_delta;
  if (!m_bWaitingLoop && m_animationTimer > 1.0f / static_cast<float>(rate)) {
    ++m_frameDurationCounter;
    m_animationTimer = 0;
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
        raise(onFinish);
        if (oneShot) {
          stop();
          return;
        }
        m_bWaitingLoop = true;
        m_loopTimer = 0;
        if (delayBetweenLoops) {
          setActiveRenderer(!disableRendererOnFinish);
          if (maxDelayBetweenLoops > 0) m_loopTimer = randomRange(minDelayBetweenLoops, maxDelayBetweenLoops);
        }
      }
      raiseFrameEvent();
    }
  }
  if (m_bWaitingLoop) {
    m_loopTimer -= game_delta;
    if (m_loopTimer > 0) return;
    m_bWaitingLoop = false;
    if (randomAnimation) {
      playRandom(oneShot, backwards);
    } else {
      setActiveRenderer(true);
      m_frameIndex = backwards ? m_framesInAnimation - 1 : 0;
      showFrame();
      // The first frame of a new run is reached too: without this its frame event never fired.
      raiseFrameEvent();
    }
  }
}

void BaseAnimator::refreshFrameEvents() {
  const SpriteAnimation* current = m_currSpriAnimation.get();
  if (!current) {
    m_frameEvents.clear();
    m_frameEventsOf = nullptr;
    return;
  }
  if (!m_frameEventsStale && current == m_frameEventsOf && current->Name() == m_frameEventsName) return;
  m_frameEventsOf = current;
  m_frameEventsName = current->Name();
  m_frameEventsStale = false;
  m_frameEvents.assign(static_cast<size_t>(current->FramesCount()), nullptr);
  for (auto it = m_dicCustomEvent.lower_bound(SpriteAnimatorEventInfoLess::View{m_frameEventsName, 0});
       it != m_dicCustomEvent.end() && it->first.strAnimation == m_frameEventsName; ++it)
    if (it->first.frame >= 0 && it->first.frame < current->FramesCount())
      m_frameEvents[static_cast<size_t>(it->first.frame)] = it->second;
}

const std::vector<EventPtr>& BaseAnimator::addCurrentFrameEvents() {
  refreshFrameEvents();
  if (!m_currSpriAnimation || getAnimation(m_currSpriAnimation->Name()) == nullptr) {
    // Not in the list (addCustomEvent would make nothing): no events.
    static const std::vector<EventPtr> kNone;
    return kNone;
  }
  for (size_t i = 0; i < m_frameEvents.size(); ++i)
    if (!m_frameEvents[i]) addCustomEvent(m_currSpriAnimation->Name(), static_cast<int32_t>(i));
  refreshFrameEvents();
  return m_frameEvents;
}

void BaseAnimator::raiseFrameEvent() {
  if (!m_currSpriAnimation) return;
  refreshFrameEvents();
  if (m_frameIndex < 0 || static_cast<size_t>(m_frameIndex) >= m_frameEvents.size()) return;
  if (EventPtr event = m_frameEvents[static_cast<size_t>(m_frameIndex)])  // held: a listener may clear the map
    event->Invoke(this);
}

void BaseAnimator::raise(const EventPtr& event) {
  if (EventPtr held = event) held->Invoke(this);
}

void BaseAnimator::showFrame() {
  if (m_currSpriAnimation) changeFrame(m_currSpriAnimation->getFrame(m_frameIndex));
}

float BaseAnimator::randomRange(float min, float max) { return GetWorld().Service<engine::Random>().Range(min, max); }

void SpriteAnimator::setUp() {
  m_spriteRenderer = renderer();
  BaseAnimator::setUp();
}

engine::SpriteRenderer* SpriteAnimator::renderer() {
  if (auto* r = m_spriteRenderer.Get()) return r;
  engine::Node* node = GetNode();
  if (!node) return nullptr;
  // The animator needs a renderer on its node and brings one when there is none.
  auto* r = node->GetComponent<engine::SpriteRenderer>();
  if (!r) r = node->AddComponent<engine::SpriteRenderer>();
  m_spriteRenderer = r;
  return r;
}

void SpriteAnimator::changeFrame(const SpritePtr& sprite) {
  if (auto* r = renderer()) r->SetSprite(sprite);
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

engine::Bounds SpriteAnimator::spriteBounds() const {
  auto* r = m_spriteRenderer.Get();
  return r ? r->GetBounds() : engine::Bounds{};
}

}  // namespace shell::Scripts::Sprite2dAnimator
