/*
 * Turns input events into state that can be polled: touches with phases, held and edge flags for
 * three mouse buttons, the pointer position, key sets and an acceleration. BeginFrame resets what
 * lasts one frame and Apply then adds the new events, so BeginFrame must run before the frame's
 * first Apply or fresh edges are wiped. Held buttons, positions and acceleration carry over.
 */
#include "engine/ui/input_state.h"

#include <algorithm>

namespace engine {

const Touch* InputState::GetTouch(int index) const {
  return index >= 0 && index < TouchCount() ? &touches_[static_cast<size_t>(index)] : nullptr;
}

bool InputState::GetMouseButton(int button) const {
  return button >= 0 && button < 3 && mouse_held_[button];
}
bool InputState::GetMouseButtonDown(int button) const {
  return button >= 0 && button < 3 && mouse_down_[button];
}
bool InputState::GetMouseButtonUp(int button) const {
  return button >= 0 && button < 3 && mouse_up_[button];
}

// Skips ended touches: they stay listed until the next BeginFrame, when the same finger id may
// already have a newer entry. Use the pointer before touches_ next changes size.
Touch* InputState::Find(int id) {
  for (Touch& t : touches_)
    if (t.finger_id == id && t.phase != TouchPhase::Ended) return &t;
  return nullptr;
}

void InputState::BeginFrame() {
  std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
  for (Touch& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.delta_position = {};
  }
  for (int b = 0; b < 3; ++b) mouse_down_[b] = mouse_up_[b] = false;
  keys_down_.clear();
  keys_pressed_.clear();
}

void InputState::Apply(const InputEvent& e) {
  using K = InputEvent::Kind;
  switch (e.kind) {
    case K::TouchDown: {
      // A second down for a finger already down lifts the old one first.
      if (Touch* old = Find(e.id)) old->phase = TouchPhase::Ended;
      touches_.push_back({e.id, e.position, {}, TouchPhase::Began});
      break;
    }
    case K::TouchMove:
      if (Touch* t = Find(e.id)) {
        t->delta_position += e.position - t->position;
        t->position = e.position;
        // A touch that began this frame stays Began, so its start is not hidden by a move. The
        // delta still adds up: moves from 0 to 3 to 5 give 5.
        if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
      }
      break;
    case K::TouchUp:
      if (Touch* t = Find(e.id)) {
        t->delta_position += e.position - t->position;
        t->position = e.position;
        t->phase = TouchPhase::Ended;
      }
      break;
    case K::MouseDown:
    case K::MouseUp:
      mouse_position_ = e.position;
      if (e.id >= 0 && e.id < 3) {
        bool down = e.kind == K::MouseDown;
        mouse_held_[e.id] = down;
        (down ? mouse_down_ : mouse_up_)[e.id] = true;
      }
      break;
    case K::MouseMove:
      mouse_position_ = e.position;
      break;
    case K::Key:
      keys_down_.insert(e.text);
      keys_pressed_.insert(e.text);
      break;
    case K::Accel:
      acceleration_ = e.acceleration;
      break;
    default:
      break;
  }
}

}  // namespace engine
