#pragma once
// The world: scenes, the clock and frame timing, the frame loop and the engine services.
//
// World::Tick runs one frame, in this order:
//   1. frame timing is advanced from the clock
//   2. input phase hooks (web request completions, input delivery, UI events)
//   3. OnStart of components that became active since the last tick
//   4. OnUpdate of active, enabled components
//   5. frame tasks whose wait is over
//   6. OnLateUpdate, then late phase hooks
//   7. the before-UI-draw event
//   8. deferred destruction (OnDisable/OnDestroy, children first), then freed
// Everything here runs on the thread that owns the world (the frame loop's thread).

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

namespace engine {

namespace detail {
size_t NewServiceIndex();  // one per service type, for all worlds
template <class T>
size_t ServiceIndex() {
  static const size_t index = NewServiceIndex();
  return index;
}
}  // namespace detail

class Component;
class Node;
class Scene;

struct WorldOptions {
  std::shared_ptr<Clock> clock;              // default: a SteadyClock
  std::filesystem::path persistent_data_path;  // default: $CONCH_DATA or ~/.local/share/conch
  std::filesystem::path packaged_data_path;    // default: $CONCH_PACKAGE or ./package
};

// Input: before the starts; Update: after every OnUpdate, before the frame tasks; Late: after
// every OnLateUpdate.
enum class FramePhase { Input, Update, Late };

class World {
 public:
  explicit World(WorldOptions options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The most recently created world that still lives (hosts and tests make one at a time).
  static World* Current();

  void Tick();

  const FrameTime& Time() const { return time_; }
  // A negative or non-finite scale is refused with a logged error (game time would run backwards
  // or turn to NaN for the rest of the run).
  void SetTimeScale(double scale);
  Clock& GetClock() const { return *clock_; }
  // 60 unless set; the host paces frames by it. -1 means as fast as possible.
  int TargetFrameRate() const { return target_frame_rate_; }
  void SetTargetFrameRate(int fps) { target_frame_rate_ = fps; }

  const std::filesystem::path& PersistentDataPath() const { return persistent_data_path_; }
  const std::filesystem::path& PackagedDataPath() const { return packaged_data_path_; }

  Scene& ActiveScene() { return *active_scene_; }
  Scene& PersistentScene() { return *persistent_scene_; }
  // Destroys every node of the active scene (persistent nodes stay) and starts an empty one.
  void UnloadActiveScene(std::string new_scene_name = "Scene");

  // Host events, delivered at once to every component on a node active in the hierarchy.
  void SetPaused(bool paused);
  void SetFocused(bool focused);

  // Hooks run every tick at a phase; they live as long as the world.
  void AddPhaseHook(FramePhase phase, std::function<void()> hook);
  // Before-UI-draw subscribers are called in subscription order while `owner` lives (without an
  // owner: until unsubscribed). The id unsubscribes; a subscriber removed while the event runs is
  // not called after its removal. Unknown ids are ignored.
  uint64_t SubscribeBeforeUiDraw(const Ref<Object>& owner, std::function<void()> callback);
  uint64_t SubscribeBeforeUiDraw(std::function<void()> callback);
  void UnsubscribeBeforeUiDraw(uint64_t id);
  size_t BeforeUiDrawSubscriberCount() const;

  // Services: one instance per type, created on first use from World&; destroyed after the scenes,
  // in reverse order of creation. Found by an index per type, not a hash of its name: animators
  // and walkers ask for theirs at every turn.
  template <class T>
  T& Service() {
    if (T* service = FindService<T>()) return *service;
    return SetService<T>(std::make_unique<T>(*this));
  }
  template <class T>
  T* FindService() const {
    size_t i = detail::ServiceIndex<T>();
    return i < services_.size() ? static_cast<T*>(services_[i].get()) : nullptr;
  }
  // Installs or replaces a service (tests inject local implementations).
  template <class T>
  T& SetService(std::unique_ptr<T> service) {
    T& ref = *service;
    size_t i = detail::ServiceIndex<T>();
    if (i >= services_.size()) services_.resize(i + 1);
    services_[i] = std::shared_ptr<void>(service.release(), [](void* p) { delete static_cast<T*>(p); });
    service_order_.push_back(i);
    return ref;
  }

  // Frame tasks (Component::StartTask uses these).
  TaskHandle StartTask(Task task);
  void StopTask(const TaskHandle& handle);
  size_t RunningTaskCount() const { return tasks_.size(); }

  // Set by a script or host to end the run after the current frame.
  void RequestQuit(int exit_code = 0);
  bool QuitRequested() const { return quit_requested_; }
  int ExitCode() const { return exit_code_; }
  // An error that must end the run (e.g. a script error that reached the host): logged, kept
  // (the first one wins) and the run ends after this frame with exit code 1.
  void Fail(std::string message);
  const std::string& FailureMessage() const { return failure_message_; }

 private:
  friend class Node;
  friend class Component;
  void QueueDestroy(Object* object);
  // Puts a component that has not started on the start list (once: it keeps its place there).
  void QueueStart(Component* component);
  void RegisterComponent(Component* component);
  void UnregisterComponent(Component* component);  // from ~Component: clears its slot
  void RunTasks();
  void ResumeTask(const std::shared_ptr<detail::TaskState>& state);
  static void FreeFrame(detail::TaskState& state);
  void DestroyPending();
  static void DestroyRootsNow(Scene& scene);  // OnDisable/OnDestroy for every root's subtree
  void CompactComponents();

  std::shared_ptr<Clock> clock_;
  std::filesystem::path persistent_data_path_;
  std::filesystem::path packaged_data_path_;
  FrameTime time_;
  double time_scale_ = 1;
  double last_real_ = 0;
  double start_real_ = 0;
  bool in_tick_ = false;
  bool in_teardown_ = false;
  std::optional<std::string> pending_unload_;
  int target_frame_rate_ = 60;
  bool quit_requested_ = false;
  int exit_code_ = 0;
  std::string failure_message_;
  std::unique_ptr<Scene> persistent_scene_;
  std::unique_ptr<Scene> active_scene_;
  // Every live component in creation order, as plain pointers: the update walks are the hot loop
  // of every frame and a weak handle costs them a pointer chase per component. A freed component
  // clears its own slot at once; cleared slots are dropped when the list is compacted.
  struct ComponentSlot {
    Component* component;  // null once freed
    bool updates;          // started, enabled (OnEnable delivered) and not pending destruction
    // The class keeps Component's empty hook (learnt from its first call): the walk skips it.
    bool no_update = false;
    bool no_late_update = false;
  };
  std::vector<ComponentSlot> components_;
  // The slots each walk visits, in slot order: those whose class may have the hook. Components
  // found to keep the empty hook leave at the end of the frame, so a world of components without
  // updates walks nothing.
  std::vector<uint32_t> update_walk_;
  std::vector<uint32_t> late_walk_;
  bool walks_stale_ = false;
  // Component types seen to keep Component's empty hook: their other instances (switched off
  // ones too, which are never called) leave the walks as well.
  std::unordered_set<std::type_index> types_without_update_;
  std::unordered_set<std::type_index> types_without_late_update_;
  void RebuildWalks();
  size_t cleared_component_slots_ = 0;
  std::vector<Ref<Component>> pending_start_;
  std::vector<Ref<Object>> pending_destroy_;
  std::vector<std::shared_ptr<detail::TaskState>> tasks_;
  // Deques: a hook may add hooks while it runs, and growing must not move the running one.
  std::deque<std::function<void()>> input_hooks_;
  std::deque<std::function<void()>> update_hooks_;
  std::deque<std::function<void()>> late_hooks_;
  struct UiDrawSubscriber {
    Ref<Object> owner;
    std::function<void()> callback;
    uint64_t id = 0;
    bool owned = true;
    bool removed = false;
    bool Live() const { return !removed && (!owned || owner); }
  };
  uint64_t next_ui_draw_id_ = 1;
  std::deque<UiDrawSubscriber> before_ui_draw_;
  std::vector<std::shared_ptr<void>> services_;  // by detail::ServiceIndex
  std::vector<size_t> service_order_;
  World* previous_current_ = nullptr;
};

// Shorthands for the current world's frame timing.
namespace time {
double Now();        // game time
double DeltaTime();
}  // namespace time

}  // namespace engine
