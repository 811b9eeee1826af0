#pragma once
// Frame tasks: C++20 coroutines driven by the frame loop.
//
//   engine::Task Blink(Component& c) {
//     co_await engine::WaitSeconds{0.5};                 // game time
//     co_await engine::NextFrame{};
//     co_await engine::WaitUntil{[&] { return ready; }}; // checked once per frame
//     co_await some_request;                             // see engine/io (web request awaitable)
//     co_await Child(c);                                 // runs a nested task to its end
//   }
//
// A started task runs at once until its first suspension. Suspended tasks are resumed in the
// frame-task phase of World::Tick, in the order they were started, when their wait is over.
// A task that waits on NextFrame resumes on the next tick, never in the tick that suspended it.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>

namespace engine {

class Task;
class World;

namespace detail {
struct TaskState;
}

// Shared view of a running task; empty handles are allowed.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  bool Done() const;
  bool Valid() const { return state_ != nullptr; }
  const std::shared_ptr<detail::TaskState>& State() const { return state_; }
  bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

class Task {
 public:
  struct promise_type {
    std::shared_ptr<detail::TaskState> state;
    promise_type();
    Task get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept;
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> handle);
  Task(Task&& other) noexcept;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  ~Task();

  // Lets a task await another: the child is started and the parent resumes once it is done.
  bool await_ready() const noexcept { return false; }
  // Returns false (no suspension) when the child finished at once.
  bool await_suspend(std::coroutine_handle<promise_type> parent);
  void await_resume() noexcept {}

  std::shared_ptr<detail::TaskState> Release();

 private:
  std::coroutine_handle<promise_type> handle_;
};

// Suspends until `seconds` of game time have passed (resumes on the first tick where
// time >= start + seconds). Non-positive values wait for the next frame.
struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const;
  void await_resume() const noexcept {}
};

// Suspends until `seconds` of real (unscaled) time have passed.
struct WaitRealSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const;
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const;
  void await_resume() const noexcept {}
};

// Suspends until `condition` returns true; checked once per frame from the next tick on.
struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const { return condition(); }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const;
  void await_resume() const noexcept {}
};

namespace detail {
// Runs a task's state machine; owned by World.
struct TaskState {
  World* world = nullptr;
  std::coroutine_handle<Task::promise_type> handle;
  std::function<bool()> ready;           // the current wait; empty when runnable now
  int64_t not_before_frame = 0;          // resume no earlier than this frame count
  std::shared_ptr<TaskState> child;      // a nested task being awaited
  std::weak_ptr<TaskState> parent;
  bool done = false;
  bool stopped = false;
  bool running = false;  // inside resume(); a stop then only marks, the frame is freed after
};
}  // namespace detail

}  // namespace engine
