/*
 * Collects input and hands it to the UI in the Input phase of a world's frame. Immediate calls go
 * to a queue and timed ones to a schedule ordered by frame; Deliver merges the two, scheduled
 * events first. Each event updates the shared input state before the current event system sees it.
 */
#include "engine/core/world.h"
#include "engine/ui/event_system.h"

namespace engine {

UiInput::UiInput(World& world) : world_(world) {
  // The hook outlives this service when a test replaces it.
  world_.AddPhaseHook(FramePhase::Input, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Deliver();
  });
}

void UiInput::Queue(InputEvent event) {
  queue_.push_back(std::move(event));
}

void UiInput::PointerDown(Vec2 position, int button) {
  Queue({InputEvent::Kind::MouseDown, button, position});
}
void UiInput::PointerUp(Vec2 position, int button) {
  Queue({InputEvent::Kind::MouseUp, button, position});
}
void UiInput::PointerMove(Vec2 position) {
  Queue({InputEvent::Kind::MouseMove, 0, position});
}
// Both halves arrive in the same delivery, the press first.
void UiInput::Click(Vec2 position, int button) {
  PointerDown(position, button);
  PointerUp(position, button);
}
void UiInput::TouchDown(int id, Vec2 position) {
  // The slot that holds the button for mouse events carries the touch id here.
  Queue({InputEvent::Kind::TouchDown, id, position});
}
void UiInput::TouchMove(int id, Vec2 position) {
  Queue({InputEvent::Kind::TouchMove, id, position});
}
void UiInput::TouchUp(int id, Vec2 position) {
  Queue({InputEvent::Kind::TouchUp, id, position});
}
void UiInput::Key(std::string name) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.text = std::move(name);
  Queue(std::move(e));
}
void UiInput::Type(std::string utf8) {
  InputEvent e;
  e.kind = InputEvent::Kind::Text;
  e.text = std::move(utf8);
  Queue(std::move(e));
}

void UiInput::Schedule(const std::vector<TimedInput>& events) {
  // A frame that has already passed is not lost: its events go out at the next delivery.
  for (const TimedInput& t : events) schedule_.emplace(t.frame, t.event);
}

void UiInput::ScheduleFromNextTick(const std::vector<TimedInput>& events) {
  // Inside a tick frame_count is the current frame; outside, the last one ticked.
  int64_t next = world_.Time().frame_count + 1;
  // Frame 0 means the next tick: with a frame count of 41, it is stored under 42.
  for (const TimedInput& t : events) schedule_.emplace(next + t.frame, t.event);
}

void UiInput::Deliver() {
  state_.BeginFrame();
  std::vector<InputEvent> events;
  int64_t frame = world_.Time().frame_count;
  auto due_end = schedule_.upper_bound(frame);
  for (auto it = schedule_.begin(); it != due_end; ++it) events.push_back(std::move(it->second));
  schedule_.erase(schedule_.begin(), due_end);
  for (auto& e : queue_) events.push_back(std::move(e));
  // Both stores are emptied before any handler runs, so input queued by a handler waits for the
  // next delivery.
  queue_.clear();

  using K = InputEvent::Kind;
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case K::Pause:
      case K::Resume:
        // Pause and focus go to the world alone and skip the input state and the event system.
        world_.SetPaused(e.kind == K::Pause);
        continue;
      case K::FocusOn:
      case K::FocusOff:
        world_.SetFocused(e.kind == K::FocusOn);
        continue;
      default:
        break;
    }
    state_.Apply(e);
    // Looked up per event: a handler may switch the event system off.
    if (EventSystem* es = EventSystem::Current(world_)) es->Deliver(e);
  }
  // Runs once per delivery, even when there were no events.
  if (EventSystem* es = EventSystem::Current(world_)) es->UpdateSelected();
}

}  // namespace engine
