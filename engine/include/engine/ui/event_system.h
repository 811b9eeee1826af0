#pragma once
// Input delivery to the UI.
//
// The host (or a test) queues raw pointer input with UiInput; in the input phase of the next
// tick the current event system hit-tests each event against the UI and delivers it to handler
// components (pointer_event.h). The current event system is the most recently enabled one that
// is still active and enabled. With none (its node switched off), queued input is dropped:
// nothing reaches the UI. Frame-loop thread only.
//
// Hit tests: the topmost enabled Graphic that is a raycast target and whose rect holds the
// point. Higher canvas sorting order is on top; within the same order, later in the hierarchy
// (depth first, active scene before the persistent one) is on top.

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Graphic;
class World;

class EventSystem : public Component {
 public:
  // The event system that receives input now; null when none is active.
  static EventSystem* Current(World& world);
  // The topmost raycast target under a screen point; null if none.
  Graphic* Raycast(Vec2 position) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class UiInput;
  void PointerDown(const PointerEvent& event);
  void PointerUp(PointerEvent event);
  void PointerMove(const PointerEvent& event);

  Ref<Node> press_node_;         // node hit at pointer down
  Ref<Component> press_target_;  // the handler that got the down
  Ref<Component> click_target_;  // the click handler under the pointer at down
  Vec2 last_position_;
};

// World service: the queue of raw pointer input.
class UiInput {
 public:
  explicit UiInput(World& world);

  void PointerDown(Vec2 position, int button = 0);
  void PointerUp(Vec2 position, int button = 0);
  void PointerMove(Vec2 position);
  // Down and up at the same point.
  void Click(Vec2 position, int button = 0);

 private:
  friend class EventSystem;
  enum class Kind { Down, Up, Move };
  struct Raw {
    Kind kind;
    Vec2 position;
    int button;
  };
  void Deliver();

  World& world_;
  std::vector<Raw> queue_;
  std::vector<Ref<EventSystem>> systems_;  // enabled event systems, oldest first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace engine
