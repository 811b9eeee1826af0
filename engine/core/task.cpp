#include "engine/core/task.h"

#include <utility>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

bool TaskHandle::Done() const { return !state_ || state_->done || state_->stopped; }

Task::promise_type::promise_type() : state(std::make_shared<detail::TaskState>()) {}

Task Task::promise_type::get_return_object() {
  auto handle = std::coroutine_handle<promise_type>::from_promise(*this);
  state->handle = handle;
  return Task(handle);
}

std::suspend_always Task::promise_type::final_suspend() noexcept { return {}; }

void Task::promise_type::unhandled_exception() noexcept {
  // A task must never unwind through the frame loop: log and end the task.
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Exception(fmt::format("frame task failed: {}", e.what()));
  } catch (...) {
    Log::Exception("frame task failed with an unknown exception");
  }
}

Task::Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

Task::Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, {});
  }
  return *this;
}

// A task never handed to the world owns its frame; the frame's promise holds the state, so
// destroying the frame frees both.
Task::~Task() {
  if (handle_) handle_.destroy();
}

std::shared_ptr<detail::TaskState> Task::Release() {
  if (!handle_) return nullptr;
  auto state = handle_.promise().state;
  handle_ = {};
  return state;
}

namespace {
detail::TaskState& StateOf(std::coroutine_handle<Task::promise_type> h) { return *h.promise().state; }
}  // namespace

bool Task::await_suspend(std::coroutine_handle<promise_type> parent) {
  auto& parent_state = StateOf(parent);
  World* world = parent_state.world;
  // A parent that stopped itself starts nothing; the unstarted child goes with this awaitable.
  if (parent_state.stopped) return true;
  auto child = Release();
  if (!child || !world) return false;
  child->parent = parent.promise().state;
  // Linked before it runs, so a stop of the parent from inside the child reaches the child too.
  parent_state.child = child;
  parent_state.ready = [child] { return child->done || child->stopped; };
  TaskHandle handle = world->StartTask(Task(child->handle));
  // A parent stopped meanwhile suspends here and is freed by ResumeTask, never running on.
  if (!handle.Done() || parent_state.stopped) return true;
  parent_state.ready = nullptr;  // the child finished at once: go on
  return false;
}

void WaitSeconds::await_suspend(std::coroutine_handle<Task::promise_type> h) const {
  auto& state = StateOf(h);
  World* world = state.world;
  state.not_before_frame = world->Time().frame_count + 1;
  double target = world->Time().time + seconds;
  state.ready = [world, target] { return world->Time().time >= target; };
}

void WaitRealSeconds::await_suspend(std::coroutine_handle<Task::promise_type> h) const {
  auto& state = StateOf(h);
  World* world = state.world;
  state.not_before_frame = world->Time().frame_count + 1;
  double target = world->Time().real_time_since_startup + seconds;
  state.ready = [world, target] { return world->Time().real_time_since_startup >= target; };
}

void NextFrame::await_suspend(std::coroutine_handle<Task::promise_type> h) const {
  auto& state = StateOf(h);
  state.not_before_frame = state.world->Time().frame_count + 1;
  state.ready = nullptr;
}

void WaitUntil::await_suspend(std::coroutine_handle<Task::promise_type> h) const {
  auto& state = StateOf(h);
  state.not_before_frame = state.world->Time().frame_count + 1;
  state.ready = condition;
}

}  // namespace engine
