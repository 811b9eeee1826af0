#pragma once
// Event records and the handler interfaces that UI components implement to receive them.
//
// Delivery: an event goes to every active, enabled component implementing the handler on one
// node, in component order. Which node depends on the event (event_system.h): "the nearest node
// that has a handler" means the hit node or the nearest ancestor carrying at least one handler
// of that kind. Handlers run on the frame loop, inside the input phase.
//
// Records are owned by the event system and live for one delivery: keep a copy, never a pointer.

#include "engine/core/math.h"
#include <string>

#include "engine/core/object.h"

namespace engine {

class Node;

struct PointerEvent {
  Vec2 position;        // screen pixels, origin bottom-left
  Vec2 delta;           // movement since the previous event of this pointer
  Vec2 press_position;  // where the pointer went down
  Vec2 scroll_delta;    // scroll events only
  int button = 0;       // 0 left, 1 right, 2 middle; touches are 0
  // Touches: the touch id; the mouse: -1 - button.
  int pointer_id = -1;
  bool dragging = false;
  bool eligible_for_click = false;
  // A potential-drag handler may clear it: the drag then begins with the first movement.
  bool use_drag_threshold = true;
  Ref<Node> hit;    // node of the graphic under the pointer now (may be null)
  Ref<Node> enter;  // node the pointer last entered
  Ref<Node> press;  // node that took the pointer down (null once a drag took it over)
  Ref<Node> raw_press;  // node hit at pointer down
  Ref<Node> drag;   // node that receives the drag
};

enum class MoveDirection { Left, Up, Right, Down, None };

// Navigation by arrow keys.
struct AxisEvent {
  Vec2 move_vector;
  MoveDirection move_dir = MoveDirection::None;
  Ref<Node> selected;
};

// Selection, submit and cancel.
struct BaseEvent {
  Ref<Node> selected;
};

#define CONCH_UI_HANDLER(Name, Method, Event)       \
  class Name {                                      \
   public:                                          \
    virtual ~Name() = default;                      \
    virtual void Method(Event& event) = 0;          \
  }

// The pointer went over the node or one of its descendants (every node from the hit node up to
// the one shared with the previous target gets it), and left it.
CONCH_UI_HANDLER(PointerEnterHandler, OnPointerEnter, const PointerEvent);
CONCH_UI_HANDLER(PointerExitHandler, OnPointerExit, const PointerEvent);
CONCH_UI_HANDLER(PointerDownHandler, OnPointerDown, const PointerEvent);
// Sent to the node that took the down, wherever the pointer comes up.
CONCH_UI_HANDLER(PointerUpHandler, OnPointerUp, const PointerEvent);
// Down and up over the same handler, with no drag taken by another handler in between.
CONCH_UI_HANDLER(PointerClickHandler, OnPointerClick, const PointerEvent);
// At pointer down, to the node that would receive a drag; may clear use_drag_threshold.
CONCH_UI_HANDLER(InitializePotentialDragHandler, OnInitializePotentialDrag, PointerEvent);
CONCH_UI_HANDLER(BeginDragHandler, OnBeginDrag, const PointerEvent);
CONCH_UI_HANDLER(DragHandler, OnDrag, const PointerEvent);
CONCH_UI_HANDLER(EndDragHandler, OnEndDrag, const PointerEvent);
// At the end of a drag, to the nearest drop handler under the pointer.
CONCH_UI_HANDLER(DropHandler, OnDrop, const PointerEvent);
CONCH_UI_HANDLER(ScrollHandler, OnScroll, const PointerEvent);
CONCH_UI_HANDLER(SelectHandler, OnSelect, const BaseEvent);
CONCH_UI_HANDLER(DeselectHandler, OnDeselect, const BaseEvent);
// Every frame, to the selected node.
CONCH_UI_HANDLER(UpdateSelectedHandler, OnUpdateSelected, const BaseEvent);
CONCH_UI_HANDLER(MoveHandler, OnMove, const AxisEvent);
CONCH_UI_HANDLER(SubmitHandler, OnSubmit, const BaseEvent);
CONCH_UI_HANDLER(CancelHandler, OnCancel, const BaseEvent);

#undef CONCH_UI_HANDLER

// Typed text and keys, sent to the selected node (input fields).
class TextInputHandler {
 public:
  virtual ~TextInputHandler() = default;
  virtual void OnTextInput(const std::string& utf8) = 0;
  // Key names as the input state has them ("backspace", "return", ...).
  virtual void OnKeyInput(const std::string& key) = 0;
};

}  // namespace engine
