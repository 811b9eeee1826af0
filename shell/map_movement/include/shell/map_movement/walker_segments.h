#pragma once
// World service that moves the walkers along their current segments: one pass over a dense list
// in the late phase of each tick, after the engine's tweens.
//
// A segment moves a node's local position from where it is when the segment starts to `to` over
// a duration of game time, eased out (quadratic), exactly as a local-move tween does: a segment
// started during a tick gets its first position in that tick's late phase, one started while the
// segments step joins the next step, the end position is set exactly and then the walker's
// callback runs. A segment stops silently once its node is about to be destroyed. Each walker has
// at most one segment; starting another replaces it. Frame-loop thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class Node;
class World;
}  // namespace engine

namespace shell {

class WalkerSegments {
 public:
  // Told when its segment reaches its end (not when killed or replaced).
  class Walker {
   public:
    virtual void OnSegmentDone() = 0;
    // Asked twice a few segments before OnSegmentDone, which then waits for fewer lines: to fetch
    // ahead what it reaches from the walker's own lines (round 0), then what that leads to
    // (round 1). The lines around the object's Walker base are fetched before round 0.
    virtual void FetchTurnLines(int /*round*/) const {}

   protected:
    ~Walker() = default;

   private:
    friend class WalkerSegments;
    int32_t segment_slot_ = -1;
  };

  explicit WalkerSegments(engine::World& world);
  WalkerSegments(const WalkerSegments&) = delete;
  WalkerSegments& operator=(const WalkerSegments&) = delete;

  void Start(Walker& walker, engine::Node& node, engine::Vec3 to, double duration);
  // Running: started, not ended, killed or stopped by its node going.
  bool IsMoving(const Walker& walker) const;
  // Stops where it is, without the callback. No-op when not moving.
  void Kill(Walker& walker);
  // Sets the end position, stops, then calls back. No-op when not moving.
  void Complete(Walker& walker);
  // Forgets the walker (it goes); its segment stops without a callback.
  void Remove(Walker& walker);

  size_t MovingCount() const;

 private:
  struct Segment {
    engine::Node* node = nullptr;  // valid while `walker` is: the walker removes itself first
    Walker* walker = nullptr;      // null once removed
    engine::Vec3 from, to;
    double start_time = 0;
    double duration = 0;
    uint64_t step_made = 0;  // the step that was running when it started, or 0
    bool moving = false;
  };

  Segment* Of(const Walker& walker);
  const Segment* Of(const Walker& walker) const;
  bool Live(const Segment& s) const;
  void Step();
  void Compact();

  engine::World& world_;
  std::vector<Segment> segments_;
  uint64_t step_ = 0;  // steps so far; the one running while stepping_
  bool stepping_ = false;
  bool removed_ = false;  // a slot was emptied while stepping: compact after the step
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace shell
