#pragma once
// Tweens: a value driven from a start to an end over a duration of game time.
//
//   auto& tweens = world.Service<engine::Tweens>();
//   engine::Tween t = tweens.To(0.0f, 1.0f, 10.0, [&](float v) { slider->SetValue(v); })
//                         .SetLink(slider)
//                         .OnComplete([] { ... });
//   t.Kill();      // stops where it is, no completion callback
//   t.Complete();  // jumps to the end value, then the completion callback
//
// Tweens advance in the late phase of each tick (after OnLateUpdate): the value set is the one
// for the game time elapsed since the tween was made, eased (ease-out quadratic unless set).
// A tween made during a tick gets its first value in that tick's late phase. Once the duration
// has passed the end value is set exactly, the tween stops and its completion callback runs.
// A tween linked to an object (LocalMove links the node) stops silently, without setting values
// or calling back, once that object is destroyed or about to be. Frame-loop thread only.

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Node;
class World;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad };

// Eased progress for t in [0, 1] (held to it).
inline float Evaluate(Ease ease, float t) {
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

namespace detail {
struct TweenState {
  double start_time = 0;
  double duration = 0;
  Ease ease = Ease::OutQuad;
  // Takes the eased progress; 1 sets the end value exactly. Empty for a local move, which sets
  // the linked node's local position between `from` and `to` itself.
  std::function<void(float)> apply;
  std::function<void()> on_complete;
  Vec3 from, to;
  Ref<Object> link;
  bool linked = false;
  bool done = false;
};
}  // namespace detail

// Handle to a tween; copies refer to the same tween. An empty handle is never active.
class Tween {
 public:
  Tween() = default;
  explicit Tween(std::shared_ptr<detail::TweenState> state) : state_(std::move(state)) {}

  // Running: neither finished, killed nor stopped by its link.
  bool IsActive() const;
  // Stops without setting the end value or calling back. No-op when not active.
  void Kill();
  // Sets the end value, stops, and calls the completion callback. No-op when not active.
  void Complete();

  Tween& SetEase(Ease ease);
  Tween& OnComplete(std::function<void()> callback);
  // Stops the tween silently once `object` is destroyed.
  Tween& SetLink(Object* object);

  bool operator==(const Tween& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::TweenState> state_;
};

// World service that runs the tweens.
class Tweens {
 public:
  explicit Tweens(World& world);
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  Tween To(float from, float to, double duration, std::function<void(float)> setter);
  // Whole numbers: the eased value rounded to the nearest (halves away from zero).
  Tween IntTo(int from, int to, double duration, std::function<void(int)> setter);
  Tween To(Vec3 from, Vec3 to, double duration, std::function<void(Vec3)> setter);
  // Moves the node's local position from where it is now to `to`; linked to the node.
  Tween LocalMove(Node& node, Vec3 to, double duration);

  size_t ActiveCount() const;
  void KillAll();

 private:
  Tween Start(double duration, std::function<void(float)> apply);
  void Step();

  World& world_;
  std::vector<std::shared_ptr<detail::TweenState>> tweens_;
  // Finished states no handle refers to, reused by the next tweens: a walker's chain of segments
  // then allocates nothing once warm.
  std::vector<std::shared_ptr<detail::TweenState>> spare_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace engine
