#pragma once
// An animation state machine stand-in: layers of named states, each a clip of a length in
// seconds that loops or holds its last pose, with clip events at times within the clip.
//
// Layer 0 exists from the start; the first state added to a layer is its default (current) state.
// Play requests a state by name or hash: on one layer, or (layer -1) on the first layer that has
// it; with a normalized time it starts there (restarting a state that already plays), without one
// (NaN, the default) a state that already plays goes on, another starts at 0. An unknown state is
// refused with one warning line and changes nothing.
//
// Update(dt) advances every layer's current state by dt * speed and raises the clip events the
// play head passed: after a Play, events at the start time too; a step longer than a whole loop
// raises each event of the clip once. OnUpdate calls Update with the frame's game time delta.
// Events go to every component on this node that is an AnimationEventReceiver, over a snapshot
// taken before the first is called, so a receiver may play, stop or destroy itself or others.
// Frame-loop thread only.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"

namespace engine {

struct AnimationEvent {
  float time = 0;        // seconds into the clip
  std::string function;  // the name receivers dispatch on
  std::string string_parameter;
};

struct AnimatorState {
  std::string name;
  float length = 1;  // seconds; at most a 0 length plays as one instant
  bool loop = true;
  float speed = 1;
  std::vector<AnimationEvent> events;
};

struct AnimatorStateInfo {
  int name_hash = 0;
  float normalized_time = 0;  // whole loops plus the fraction of the current one
  float length = 0;
  bool loop = false;
  bool valid = false;  // false for a layer without states
  bool IsName(std::string_view name) const;
};

// Components that take clip events.
class AnimationEventReceiver {
 public:
  virtual ~AnimationEventReceiver() = default;
  virtual void OnAnimationEvent(const AnimationEvent& event) = 0;
};

class Animator : public Component {
 public:
  static int StringToHash(std::string_view name);

  // Adds a layer; returns its index.
  int AddLayer();
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  // Adds (or replaces, by name) a state of a layer; false for a layer out of range.
  bool AddState(int layer, AnimatorState state);
  // Adds an event to a state's clip; false when there is no such state.
  bool AddEvent(int layer, std::string_view state, AnimationEvent event);
  bool HasState(int layer, int hash) const;

  void Play(std::string_view state, int layer = -1, float normalized_time = kNoTime);
  void Play(int hash, int layer = -1, float normalized_time = kNoTime);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  // The current state's name on a layer; empty when it has none.
  std::string CurrentStateName(int layer) const;

  void Update(float delta_time);
  float Speed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }

  static constexpr float kNoTime = std::numeric_limits<float>::quiet_NaN();

 protected:
  void OnUpdate() override;

 private:
  struct State {
    AnimatorState def;
    int hash = 0;
  };
  struct Layer {
    std::vector<State> states;
    int current = -1;
    double time = 0;           // seconds into the current state
    bool fresh = true;         // the start time's events are still due
  };
  const State* Current(const Layer& layer) const;
  void CollectEvents(int layer, double from, double to, bool include_from);

  std::vector<Layer> layers_{1};
  float speed_ = 1;
  struct Due {
    int layer, state;
    size_t event;
  };
  std::vector<Due> due_;  // reused: no allocation per frame once warm
  std::vector<Ref<Component>> receivers_;
};

}  // namespace engine
