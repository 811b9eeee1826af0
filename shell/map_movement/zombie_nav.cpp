/*
 * Walks a node round a closed loop of waypoints, picking the body's animation from the direction
 * of each leg and its sorting order from the tile it passes. Setters supply waypoints, tiles,
 * animations and speed; show then places the walker, and navNext hands one leg at a time to
 * navPath, which starts a segment in the shared WalkerSegments service. A follower sprite on a
 * child node copies the body's frame index and order through listeners on the body's frame events.
 * Those listeners and the segment point back at the walker, so both are removed before it goes.
 */
#include "shell/map_movement/zombie_nav.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycaster.h"

namespace shell {

using Scripts::Sprite2dAnimator::SpriteAnimator;

// Reads the piece between the first and second '_' (or the end of the name), which must be a whole
// int32 with nothing left over: "a_12_b" and "a_12" give 12, while "a_1x", "a__b" and an
// overflowing number give nothing.
std::optional<int32_t> ZombieNav::PosZFromName(const std::string& name) {
  size_t first = name.find('_');
  if (first == std::string::npos) return std::nullopt;
  size_t end = name.find('_', first + 1);
  std::string_view piece(name.data() + first + 1, (end == std::string::npos ? name.size() : end) - first - 1);
  int32_t z = 0;
  auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), z);
  if (ec != std::errc() || ptr != piece.data() + piece.size() || piece.empty()) return std::nullopt;
  return z;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. NaN gives 0, and
// values beyond int32 stop at its limits.
int32_t ZombieNav::RoundHalfEven(float value) {
  // From the whole and fractional parts, not the floating-point rounding mode, and without a
  // libm call (three of these per turn).
  double v = value;
  if (!(v == v)) return 0;
  // The range tests come before the cast, because converting a double that int64 cannot hold is
  // undefined.
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  auto whole = static_cast<int64_t>(v);          // towards zero
  double rest = v - static_cast<double>(whole);  // exact: |v| < 2^31
  if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
  if (rest < -0.5 || (rest == -0.5 && (whole & 1))) --whole;
  return static_cast<int32_t>(
      std::clamp<int64_t>(whole, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ZombieNav::OnCreate() {
  const std::string& name = GetNode()->Name();
  if (auto z = PosZFromName(name)) {
    m_posZ = *z;
  } else {
    m_posZ = 0;
    engine::Log::Warning("ZombieNav: node name '" + name + "' has no number as its second '_' piece; z is 0");
  }
  // (-1, -1) marks a walker that has not been placed yet: show then takes the first waypoint, and
  // navPath refuses to move.
  m_vecCurrPos = {-1, -1};
  m_listWaypoint.clear();
  m_dicSpriAnimation.clear();
  m_dicSpriFollowAnimation.clear();
  m_spriAnimator = GetNode()->AddComponent<SpriteAnimator>();
  m_segments = &GetWorld().Service<WalkerSegments>();
}

bool ZombieNav::moving() const {
  return m_segments && m_segments->IsMoving(*this);
}

// Appends to the waypoints already held, so a second table lengthens the loop. A bad record is
// skipped with a warning and the rest are still taken; numbers after the fifth are ignored.
void ZombieNav::setWaypoints(const std::optional<std::vector<std::vector<double>>>& table) {
  if (!table) return;
  for (size_t i = 0; i < table->size(); ++i) {
    const auto& record = (*table)[i];
    Waypoint w{};
    bool ok = record.size() >= w.size();
    for (size_t k = 0; ok && k < w.size(); ++k) {
      w[k] = static_cast<float>(record[k]);
      ok = std::isfinite(w[k]);
    }
    if (!ok) {
      engine::Log::Warning("ZombieNav.setWaypoints: record " + std::to_string(i + 1) +
                           " skipped (needs five finite numbers: x, y, depth, tile, follower)");
      continue;
    }
    m_listWaypoint.push_back(w);
  }
  // A single waypoint means a standing walker: show does not call navNext for it, and setSpriSpeed
  // uses the speed as its frame rate.
  m_bNotMoved = m_listWaypoint.size() == 1;
}

void ZombieNav::setDicTransTile(std::optional<std::map<int32_t, TileNodes>> table) {
  if (table) m_dicTransTile = std::move(*table);
}

// An animation with a known name replaces the old one in its place, since the order matters: show
// starts with the first entry.
void ZombieNav::setSpriAnimations(const AnimationPtr& spriteAni) {
  if (!spriteAni) return;
  for (auto& [name, a] : m_dicSpriAnimation)
    if (name == spriteAni->Name()) {
      a = spriteAni;
      return;
    }
  m_dicSpriAnimation.emplace_back(spriteAni->Name(), spriteAni);
}

void ZombieNav::setSpriFollowAnimations(const AnimationPtr& spriteAni) {
  if (!spriteAni) return;
  m_dicSpriFollowAnimation.insert_or_assign(spriteAni->Name(), spriteAni);
  // Forgets the cached lookup, so the next frame event searches the map again and finds the new
  // animation.
  m_followFor = nullptr;
  Scripts::Sprite2dAnimator::ChangeEventWiring();  // copies offered to the body showed the old ones
  // The follower node is made once; later calls only add or replace animations.
  if (m_gameObjFollow.WasSet()) return;
  engine::Node* follow = engine::Node::Create(GetWorld(), "follow", GetNode());
  follow->GetTransform().SetLocalPosition({0, 0, 0});
  follow->SetLayer(GetNode()->Layer());
  m_gameObjFollow = follow;
  m_spriAnimatorFollow = follow->AddComponent<SpriteAnimator>();
}

void ZombieNav::setSpriSpeed(float spriSpeed) {
  // Written as a negation so that NaN is refused along with zero and negative speeds; navPath
  // divides by this value.
  if (!(spriSpeed > 0)) return;
  m_spriSpeed = spriSpeed;
  if (m_bNotMoved && m_spriAnimator) {
    // The cap keeps the cast to int32 in range, for an infinite speed too.
    float capped = std::fmin(spriSpeed, static_cast<float>(std::numeric_limits<int32_t>::max() / 2));
    m_spriAnimator->setFps(static_cast<int32_t>(capped));
  }
}

void ZombieNav::show() {
  m_bShow = true;
  SpriteAnimator* body = bodyAnimator();
  if (!body) return;
  // A body that already has its animation list just plays again; the list is built only on the
  // first show that has animations to give it.
  if (!body->listSpriAnimation.empty()) {
    body->play(false, false);
  } else {
    std::vector<AnimationPtr> list;
    for (const auto& entry : m_dicSpriAnimation) list.push_back(entry.second);
    if (list.empty()) return;
    setBodyOrder(std::max(m_spriteDepth, DEFAULT_MIN_DEPTH));
    body->StartAtRandomFrame(true);
    std::string first = list.front()->Name();
    body->initialize(std::move(list), std::move(first), true);
  }
  addAnimatorFollowCustomEvent();
  // Only the first placement uses waypoint 0. A later show resumes from m_vecCurrPos, which
  // navPath has already set to the end of the interrupted leg.
  if (m_vecCurrPos == engine::Vec2{-1, -1}) {
    if (m_listWaypoint.empty()) {
      engine::Log::Warning("ZombieNav.show: no waypoints; the walker stays where it is");
      return;
    }
    m_vecCurrPos = {m_listWaypoint[0][0], m_listWaypoint[0][1]};
    m_waypointIndex = 0;
  }
  if (m_segments)
    m_segments->Kill(*this);  // show puts the walker at its target; the old segment must not call back
  GetNode()->GetTransform().SetLocalPosition({m_vecCurrPos.x, m_vecCurrPos.y, static_cast<float>(m_posZ)});
  if (!m_bNotMoved) navNext();
}

void ZombieNav::hide() {
  if (!m_spriAnimator) return;
  // Cleared before Complete, which puts the walker on its target and runs its callback: navNext
  // returns at once while m_bShow is false, so no new leg starts.
  m_bShow = false;
  m_spriAnimator->stop();
  if (m_segments) m_segments->Complete(*this);
}

// Depth, tile and follower flag come from the record being left, the target from the one after it.
// With three records and index 2, the index wraps to 0 and the walker goes to record 0 with the
// settings of record 2.
void ZombieNav::navNext() {
  if (!m_bShow || m_listWaypoint.empty()) return;
  if (m_waypointIndex < 0 || static_cast<size_t>(m_waypointIndex) >= m_listWaypoint.size()) m_waypointIndex = 0;
  const Waypoint w = m_listWaypoint[static_cast<size_t>(m_waypointIndex)];
  m_waypointIndex = static_cast<size_t>(m_waypointIndex) + 1 >= m_listWaypoint.size() ? 0 : m_waypointIndex + 1;
  const Waypoint& n = m_listWaypoint[static_cast<size_t>(m_waypointIndex)];
  navPath(n[0], n[1], RoundHalfEven(w[2]), RoundHalfEven(w[3]));
  if (engine::Node* follow = m_followNodeCache.Get(m_gameObjFollow))
    follow->SetActive(RoundHalfEven(w[4]) == 1);
}

// Only prefetches, so it changes no state and may be called for a walker that never turns. Round 0
// asks for memory whose addresses the walker's own lines give; round 1 follows pointers inside
// what round 0 fetched, so the rounds must come in that order and some time apart.
void ZombieNav::FetchTurnLines(int round) const {
  SpriteAnimator* body = bodyAnimator();
  SpriteAnimator* follower = followerAnimator();
  if (round == 0) {
    if (size_t count = m_listWaypoint.size()) {
      // The records navNext reads: the current one and the next.
      size_t at = m_waypointIndex >= 0 && static_cast<size_t>(m_waypointIndex) < count
                      ? static_cast<size_t>(m_waypointIndex)
                      : 0;
      __builtin_prefetch(&m_listWaypoint[at]);
      __builtin_prefetch(&m_listWaypoint[at + 1 < count ? at + 1 : 0]);
    }
    if (body) body->FetchTurnLines(0);
    if (follower) __builtin_prefetch(follower->RendererFieldAddress());
    if (const engine::Node* node = m_followNodeCache.Get(m_gameObjFollow))
      __builtin_prefetch(node->ActiveFlagAddress());
    return;
  }
  if (body) body->FetchTurnLines(1);
  if (follower)
    if (const engine::SpriteRenderer* r = follower->spriteRenderer())
      __builtin_prefetch(r->SpriteFieldAddress());
}

void ZombieNav::navPath(float xPos, float yPos, int32_t depth, int32_t tilePos) {
  if (m_vecCurrPos == engine::Vec2{-1, -1}) return;
  engine::Vec2 target{xPos, yPos};
  // A -1 in either coordinate sends the walker to the first waypoint instead.
  if (xPos == -1 || yPos == -1) {
    if (m_listWaypoint.empty()) return;
    target = {m_listWaypoint[0][0], m_listWaypoint[0][1]};
  }
  if (!std::isfinite(target.x) || !std::isfinite(target.y)) {
    engine::Log::Warning("ZombieNav.navPath: target is not a finite point; ignored");
    return;
  }
  engine::Vec2 d = target - m_vecCurrPos;
  // Facing reference R: along x, towards the side of the map the walker is on (+x at x = 0).
  float rx = m_vecCurrPos.x < 0 ? -1.0f : 1.0f;
  // Axis-parallel moves are decided from the components, so they hit 0, 90 and 180 exactly.
  float a;
  // Testing d.y first also covers a zero move, which would otherwise divide by a zero length. At x
  // = -3, a move of (-3, 3) gives 45 and (3, 3) gives 135, which is the same animation flipped.
  if (d.y == 0)
    a = d.x * rx < 0 ? 180.0f : 0.0f;
  else if (d.x == 0)
    a = 90.0f;
  else
    a = std::acos(std::clamp(d.x * rx / d.Length(), -1.0f, 1.0f)) * engine::kRadToDeg;
  // The sign tells up from down for the animation name; the flip below uses the unsigned angle.
  float s = d.y < 0 ? -a : a;

  SpriteAnimator* body = bodyAnimator();
  if (body) {
    static const std::string kEmpty;
    const std::string& direction = getAnimationNameByDirection(s);
    const std::string& name = !direction.empty() ? AnimationName(direction)
                              : !body->listSpriAnimation.empty() && body->listSpriAnimation.front()
                                  ? body->listSpriAnimation.front()->Name()
                                  : kEmpty;
    body->stopAndPlay(name, false, false);
    // Must follow the switch of animation, as the listeners go on the events of the current one.
    addAnimatorFollowCustomEvent();
    body->flipSpriteX(a > 90);
  }
  applyTileOrder(depth, tilePos);

  // Holds the end of the leg from its start on, not where the node is. A navPath call in mid-leg
  // therefore measures direction and length from the old target, while the new segment starts at
  // the node's actual position.
  m_vecCurrPos = target;
  // Distance over speed: 6 units at speed 2 take 3 seconds of world time.
  float duration = d.Length() / m_spriSpeed;
  // Replaces the running segment: one movement chain per walker.
  if (m_segments)
    m_segments->Start(*this, *GetNode(), {target.x, target.y, static_cast<float>(m_posZ)}, duration);
}

void ZombieNav::OnDestroy() {
  if (m_segments) m_segments->Remove(*this);
  m_segments = nullptr;
  dropFollowListeners();
}

// Covers a walker whose OnDestroy did not run. After OnDestroy this does nothing more, since
// m_segments is null and the event list empty.
ZombieNav::~ZombieNav() {
  if (m_segments) m_segments->Remove(*this);
  dropFollowListeners();
}

// Tile 0 puts the body at the maximum order. Otherwise the map entry gives the tile node and then
// its cover node. With the cover inactive, the tile gets its own canvas sorted at the given depth
// and the body drops to the minimum; with it active, that canvas is removed and the body returns
// to the maximum.
void ZombieNav::applyTileOrder(int32_t depth, int32_t tilePos) {
  if (tilePos == 0) {
    setBodyOrder(DEFAULT_MAX_DEPTH);
    return;
  }
  auto it = m_dicTransTile.find(tilePos);
  engine::Node* tile = it != m_dicTransTile.end() && it->second.size() >= 2 ? it->second[0].Get() : nullptr;
  engine::Node* cover = tile ? it->second[1].Get() : nullptr;
  if (!tile || !cover) {
    engine::Log::Warning("ZombieNav: tile " + std::to_string(tilePos) + " has no tile and cover node; orders unchanged");
    return;
  }
  auto* canvas = tile->GetComponent<engine::Canvas>();
  if (!cover->ActiveSelf()) {
    if (!canvas) {
      canvas = tile->AddComponent<engine::Canvas>();
      tile->AddComponent<engine::GraphicRaycaster>();
    }
    canvas->SetOverrideSorting(true);
    canvas->SetSortingOrder(depth);
    canvas->SetEnabled(true);
    // The body's order changes only after the tile's canvas has its own.
    setBodyOrder(DEFAULT_MIN_DEPTH);
  } else if (canvas) {
    destroyCanvas(tile);
    setBodyOrder(DEFAULT_MAX_DEPTH);
  }
}

void ZombieNav::setBodyOrder(int32_t order) {
  if (SpriteAnimator* body = bodyAnimator())
    if (auto* r = body->spriteRenderer()) r->SetSortingOrder(order);
  // The follower copies the body's order, so each change has to be passed on here.
  setFollowSpriteOrder();
}

const std::string& ZombieNav::AnimationName(const std::string& direction) {
  // Built once: no text is made per segment.
  static const std::string kNames[] = {"Animation_Left", "Animation_Up", "Animation_Down", "Animation_UpLeft",
                                       "Animation_DownLeft"};
  // Skips the ten characters of "Animation_" to compare the rest. The result refers to static
  // storage, so navPath may keep the reference.
  for (const auto& n : kNames)
    if (std::string_view(n).substr(10) == direction) return n;
  static const std::string kEmpty;
  return kEmpty;
}

// Only left-facing names exist; navPath mirrors the sprite for angles beyond 90. The exact angles
// are tested first, or 180 would fall into the UpLeft case.
const std::string& ZombieNav::getAnimationNameByDirection(float angle) {
  static const std::string kLeft = "Left", kUp = "Up", kDown = "Down", kUpLeft = "UpLeft", kDownLeft = "DownLeft",
                           kNone;
  if (angle == 0 || angle == 180) return kLeft;
  if (angle == 90) return kUp;
  if (angle == -90) return kDown;
  if (angle > 0) return kUpLeft;
  if (angle < 0) return kDownLeft;
  // Reached only by NaN, which fails each comparison; navPath then falls back to the body's first
  // animation.
  return kNone;
}

void ZombieNav::setFollowSpriteOrder() {
  SpriteAnimator* follow = followerAnimator();
  SpriteAnimator* body = bodyAnimator();
  if (!follow || !body || !body->spriteRenderer()) return;
  engine::SpriteRenderer* r = follow->spriteRenderer();
  if (r) r->SetSortingOrder(body->spriteRenderer()->SortingOrder());
}

void ZombieNav::addAnimatorFollowCustomEvent() {
  SpriteAnimator* body = bodyAnimator();
  if (!followerAnimator() || !body || !body->currentAnimation()) return;
  if (body->frameCopiedFor(this)) return;  // every event has this listener, and only it
  // AddListener leaves the animator's list as it is.
  for (const auto& event : body->addCurrentFrameEvents()) {
    // The tag stops a second listener from being added when the walker returns to an animation it
    // has played before.
    if (!event || event->HasListenerTagged(this)) continue;
    // `this` alone keeps the call free of a heap closure and a handle; the walker takes its
    // listeners off every event it attached to when it goes (scripts may hold the events).
    event->AddListener([this](BaseAnimator* animator) { onAnimatorFrameHandle(animator); }, this);
    std::erase_if(m_followEvents, [](const auto& w) { return w.expired(); });
    // Two weak or shared pointers have the same owner when neither orders before the other, which
    // needs no lock.
    bool known = std::any_of(m_followEvents.begin(), m_followEvents.end(),
                             [&](const auto& w) { return !w.owner_before(event) && !event.owner_before(w); });
    if (!known) m_followEvents.push_back(event);
  }
}

// Events already gone fail to lock and are passed over. Clearing the list makes a second call
// harmless.
void ZombieNav::dropFollowListeners() {
  for (const auto& w : m_followEvents)
    if (auto event = w.lock()) event->RemoveListenersTagged(this);
  m_followEvents.clear();
}

void ZombieNav::onAnimatorFrameHandle(BaseAnimator* animator) {
  SpriteAnimator* follow = followerAnimator();
  if (!animator || !follow || !animator->currentAnimation()) return;
  const SpriteAnimation* body = animator->currentAnimation().get();
  // The lookup by name runs only when the body's animation or its name stamp differs from the last
  // one. A miss is cached too, as null.
  if (body != m_followFor || body->NameStamp() != m_followForStamp) {
    auto it = m_dicSpriFollowAnimation.find(body->Name());
    m_followCached = it == m_dicSpriFollowAnimation.end() ? nullptr : it->second;
    m_followFor = body;
    m_followForStamp = body->NameStamp();
  }
  const SpriteAnimation* follower = m_followCached.get();
  int32_t index = animator->frameIndex();
  // A follower with fewer frames keeps its last sprite: with 4 frames, body frames 4 and up change
  // nothing.
  if (!follower || index < 0 || index >= follower->FramesCount()) return;
  engine::SpriteRenderer* r = follow->spriteRenderer();
  if (!r) return;
  follower->showFrameOn(*r, index);
  // All this listener does: the body may do it itself while it is the only listener.
  animator->offerFrameCopy(this, follower, r, follow);
}

void ZombieNav::destroyCanvas(engine::Node* node) {
  if (!node) return;
  auto* canvas = node->GetComponent<engine::Canvas>();
  if (!canvas) return;
  // The pair goes together, as applyTileOrder adds a raycaster whenever it adds a canvas.
  engine::Object::Destroy(node->GetComponent<engine::GraphicRaycaster>());
  engine::Object::Destroy(canvas);
}

}  // namespace shell
