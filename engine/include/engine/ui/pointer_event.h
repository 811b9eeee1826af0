#pragma once
// Pointer events and the handler interfaces that UI components implement to receive them.
// The event system delivers each event to the nearest active, enabled component implementing
// the handler on the hit node or above it.

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Node;

struct PointerEvent {
  Vec2 position;   // screen units
  Vec2 delta;      // movement since the previous event of this pointer
  int button = 0;  // 0 left, 1 right, 2 middle
  int pointer_id = 0;
  Ref<Node> hit;    // node of the graphic under the pointer (may be null)
  Ref<Node> press;  // node that received the pointer down (up and click only)
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEvent& event) = 0;
};

class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEvent& event) = 0;
};

// A click: down and up over the same handler.
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEvent& event) = 0;
};

}  // namespace engine
