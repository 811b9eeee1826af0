#pragma once
// A walker of the city map: moves its node along a closed loop of waypoints while shown, one
// segment at a time (WalkerSegments, eased like a local-move tween), with a body animation picked from the
// direction of travel, the drawing order of the body and of the map tile it passes, and an optional follower
// sprite on a child node that copies the body's frame.
//
// Waypoint records are at least five numbers: x, y, depth, tile id, follower visibility; the
// integers among them are rounded half to even. Records that are short or hold a value that is
// not finite are skipped with a warning. The node name's second '_' piece is the local z (0,
// with one warning, when it is no number). At most one movement runs: navPath and show kill the
// one running before starting theirs. Frame-loop thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "shell/map_movement/base_animator.h"
#include "shell/map_movement/walker_segments.h"

namespace shell {

// On a line of its own: what a turn reads of it is then three lines.
class alignas(engine::ObjectArena::kLineSize) ZombieNav : public engine::Component,
                                                          private WalkerSegments::Walker {
 public:
  using SpriteAnimation = Scripts::Sprite2dAnimator::SpriteAnimation;
  using SpriteAnimator = Scripts::Sprite2dAnimator::SpriteAnimator;
  using BaseAnimator = Scripts::Sprite2dAnimator::BaseAnimator;
  using AnimationPtr = Scripts::Sprite2dAnimator::AnimationPtr;
  using Waypoint = std::array<float, 5>;  // x, y, depth, tile id, follower visibility
  using TileNodes = std::vector<engine::Ref<engine::Node>>;

  ~ZombieNav() override;

  static constexpr float MOVE_SPEED = 50;
  static constexpr int32_t DEFAULT_MAX_DEPTH = 6;
  static constexpr int32_t DEFAULT_MIN_DEPTH = 3;

  // First and together: what a turn reads of the walker (each line a turn reads is one it
  // waits for).
  std::vector<Waypoint> m_listWaypoint;
  engine::Vec2 m_vecCurrPos{-1, -1};
  int32_t m_waypointIndex = 0;
  float m_spriSpeed = MOVE_SPEED;
  bool m_bShow = false;
  bool m_bNotMoved = false;
  bool bShowGizmos = false;
  int32_t m_posZ = 0;
  engine::Ref<SpriteAnimator> m_spriAnimator;
  engine::Ref<SpriteAnimator> m_spriAnimatorFollow;
  engine::Ref<engine::Node> m_gameObjFollow;

 private:
  // The public handles a turn reads, as plain pointers while nothing went (engine::RefCache).
  engine::RefCache<SpriteAnimator> m_bodyCache;
  engine::RefCache<SpriteAnimator> m_followerCache;
  engine::RefCache<engine::Node> m_followNodeCache;
  WalkerSegments* m_segments = nullptr;

 public:
  std::vector<std::pair<std::string, AnimationPtr>> m_dicSpriAnimation;  // in the order stored
  std::map<int32_t, TileNodes> m_dicTransTile;
  int32_t m_spriteDepth = 0;
  std::map<std::string, AnimationPtr, std::less<>> m_dicSpriFollowAnimation;

  // Scripts' calls. A missing table or animation does nothing.
  void setWaypoints(const std::optional<std::vector<std::vector<double>>>& table);
  void setDicTransTile(std::optional<std::map<int32_t, TileNodes>> table);
  void setSpriDepth(int32_t spriteDepth) { m_spriteDepth = spriteDepth; }
  void setSpriAnimations(const AnimationPtr& spriteAni);
  void setSpriFollowAnimations(const AnimationPtr& spriteAni);
  void setSpriSpeed(float spriSpeed);
  void show();
  void hide();
  void navPath(float xPos, float yPos, int32_t depth, int32_t tilePos);

  // Empty for an angle that names no direction (not a number).
  static const std::string& getAnimationNameByDirection(float angle);
  // "Animation_" followed by a direction name.
  static const std::string& AnimationName(const std::string& direction);
  // The z the walker takes from a node name; nullopt when its second '_' piece is no integer.
  static std::optional<int32_t> PosZFromName(const std::string& name);
  // Rounds half to even, held to the 32-bit range.
  static int32_t RoundHalfEven(float value);

  // A segment is under way.
  bool moving() const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void OnSegmentDone() override { navNext(); }
  void FetchTurnLines(int round) const override;
  void navNext();
  void setFollowSpriteOrder();
  void addAnimatorFollowCustomEvent();
  void onAnimatorFrameHandle(BaseAnimator* animator);
  void destroyCanvas(engine::Node* node);
  void applyTileOrder(int32_t depth, int32_t tilePos);
  void setBodyOrder(int32_t order);
  void dropFollowListeners();

  SpriteAnimator* bodyAnimator() const { return m_bodyCache.Get(m_spriAnimator); }
  SpriteAnimator* followerAnimator() const { return m_followerCache.Get(m_spriAnimatorFollow); }

  // The follower animation of the body animation last seen (a frame event then needs no lookup).
  const SpriteAnimation* m_followFor = nullptr;
  uint64_t m_followForStamp = 0;
  AnimationPtr m_followCached;
  // The events onAnimatorFrameHandle listens to, each once.
  std::vector<std::weak_ptr<Scripts::Sprite2dAnimator::SpriteAnimatorEvent>> m_followEvents;
};

}  // namespace shell
