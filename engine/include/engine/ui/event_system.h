#pragma once
// Input delivery to the UI.
//
// The host, a test or a script queues raw input with UiInput (now, or scheduled for a frame); in
// the input phase of the tick the input state is updated event by event, and after each event the
// current event system hit-tests it against the UI and delivers it to handler components
// (pointer_event.h). The current event system is the most recently enabled one that is still
// active and enabled. With none (its node switched off), queued input still updates the input
// state, but nothing reaches the UI. Frame-loop thread only.
//
// Hit tests: the topmost enabled Graphic that is a raycast target, whose rect holds the point and
// that no Mask above it clips away. Higher canvas sorting order is on top; within the same order,
// later in the hierarchy (depth first, active scene before the persistent one) is on top.
//
// Per pointer (the mouse buttons and each touch id):
//   down     a touch enters first (enter/exit below); the selection moves to the nearest select
//            handler at or above the hit node, or is cleared; pointer down goes to the nearest
//            down handler (the node taking it is the press; without one, the nearest click
//            handler is); the nearest drag handler becomes the drag target and gets
//            initialize-potential-drag
//   move     enter/exit; once the pointer is the drag threshold (10 px unless set) away from
//            where it went down, begin drag goes to the drag target; from then on every move is a
//            drag. A drag taken by another node than the press sends that press its pointer up and
//            cancels the click.
//   up       pointer up to the press; click to it when the pointer is over the same click handler
//            and no drag took it; drop to the nearest drop handler under the pointer and end drag
//            to the drag target when dragging; a touch then exits everything it entered.
//   enter/exit: exit goes to each node from the old target up to the first node shared with the
//            new one, then enter to each node from the new target up to it.
// Keys: arrows send move to the selected node, "return" submit, "escape" cancel; typed text and
// every key go to the selected node's text input handlers. After the queue, the selected node
// gets update-selected every frame.

#include <map>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/input_event.h"
#include "engine/ui/input_state.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Graphic;
class World;

class EventSystem : public Component {
 public:
  static constexpr float kDefaultDragThreshold = 10;

  // The event system that receives input now; null when none is active.
  static EventSystem* Current(World& world);
  // The topmost raycast target under a screen point; null if none.
  Graphic* Raycast(Vec2 position) const;

  Node* Selected() const { return selected_.Get(); }
  // Deselect goes to the old node, then select to the new one; nothing when unchanged.
  void SetSelected(Node* node);

  float DragThreshold() const { return drag_threshold_; }
  void SetDragThreshold(float pixels) { drag_threshold_ = pixels < 0 ? 0 : pixels; }

  // The record of a pointer now (mouse: -1 - button; touches: their id); null when unknown.
  const PointerEvent* Pointer(int pointer_id) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class UiInput;
  void Deliver(const InputEvent& event);
  void UpdateSelected();
  void Press(PointerEvent& p);
  void Release(PointerEvent& p);
  void Move(PointerEvent& p);
  void EnterExit(PointerEvent& p, Node* target);
  void Key(const std::string& name);

  // Every raycast target in drawing order, kept until the scene revision moves on: a hit test
  // is then one pass over plain rectangles instead of a walk that recomputes world corners.
  struct HitTarget {
    Graphic* graphic;  // valid while the revision holds: destruction moves it on
    int order;         // effective sorting order of its canvas
    size_t clip_begin, clip_end;  // its masks' rects in clips_
  };
  struct Clip {
    float x0, y0, x1, y1;
  };
  void RebuildHitTargets() const;
  void CollectHitTargets(Node* node, std::vector<Clip>& masks) const;
  mutable std::vector<HitTarget> hit_targets_;
  // Screen rects of their nodes as x0, y0, -x1, -y1, apart: the scan reads only these.
  mutable std::vector<Clip> hit_rects_;
  mutable std::vector<Clip> clips_;
  mutable uint64_t hit_targets_revision_ = 0;

  std::map<int, PointerEvent> pointers_;
  const PointerEvent* delivering_ = nullptr;  // the record being delivered, moved out of pointers_
  Ref<Node> selected_;
  float drag_threshold_ = kDefaultDragThreshold;
};

// World service: the input queue, the schedule of timed input and the input state.
class UiInput {
 public:
  explicit UiInput(World& world);

  // Immediate input: takes effect at the next input phase, in call order.
  void Queue(InputEvent event);
  // Mouse shorthands (left button unless given).
  void PointerDown(Vec2 position, int button = 0);
  void PointerUp(Vec2 position, int button = 0);
  void PointerMove(Vec2 position);
  // Down and up at the same point.
  void Click(Vec2 position, int button = 0);
  void TouchDown(int id, Vec2 position);
  void TouchMove(int id, Vec2 position);
  void TouchUp(int id, Vec2 position);
  void Key(std::string name);
  void Type(std::string utf8);

  // Timed input at absolute frames (World::Time().frame_count of the tick that applies it); a
  // frame already past applies at the next input phase. Same-frame input keeps its order,
  // scheduled before immediate.
  void Schedule(const std::vector<TimedInput>& events);
  // Frames counted from the next tick (0 is the next tick).
  void ScheduleFromNextTick(const std::vector<TimedInput>& events);
  size_t PendingCount() const { return queue_.size() + schedule_.size(); }

  const InputState& State() const { return state_; }

 private:
  friend class EventSystem;
  void Deliver();

  World& world_;
  std::vector<InputEvent> queue_;
  std::multimap<int64_t, InputEvent> schedule_;  // keeps insertion order within a frame
  InputState state_;
  std::vector<Ref<EventSystem>> systems_;  // enabled event systems, oldest first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace engine
