#pragma once
// What the input looks like this frame, as components read it in OnUpdate and in UI handlers.
// Written only by the input phase (UiInput), frame-loop thread.
//
// Touches keep their order of going down. Each frame starts by dropping the touches that ended
// in the previous frame and marking the rest stationary; a touch that goes down this frame is
// Began (also if it moved), one that moved is Moved, one that went up is Ended and still counts
// in this frame. The mouse is no touch: with only a mouse, TouchCount() is 0. A key goes down for
// the frame in which it is reported and is up again in the next one.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/input_event.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
  int finger_id = 0;
  Vec2 position;
  Vec2 delta_position;  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

class InputState {
 public:
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  // Null past the end.
  const Touch* GetTouch(int index) const;
  const std::vector<Touch>& Touches() const { return touches_; }

  Vec2 MousePosition() const { return mouse_position_; }
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;

  bool AnyKey() const { return !keys_down_.empty(); }
  // A key went down this frame. Keys only: pointer buttons and touches are no keys here, since
  // every tap would otherwise read as a key press (a back key, say).
  bool AnyKeyDown() const { return !keys_pressed_.empty(); }
  bool GetKey(const std::string& name) const { return keys_down_.count(name) > 0; }
  bool GetKeyDown(const std::string& name) const { return keys_pressed_.count(name) > 0; }

  Vec3 Acceleration() const { return acceleration_; }

  // Input phase: frame start, then each event in order.
  void BeginFrame();
  void Apply(const InputEvent& event);

 private:
  Touch* Find(int id);
  std::vector<Touch> touches_;
  Vec2 mouse_position_;
  bool mouse_held_[3] = {false, false, false};
  bool mouse_down_[3] = {false, false, false};
  bool mouse_up_[3] = {false, false, false};
  std::set<std::string> keys_down_;
  std::set<std::string> keys_pressed_;
  Vec3 acceleration_;
};

}  // namespace engine
