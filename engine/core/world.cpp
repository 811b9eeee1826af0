#include "engine/core/world.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"

namespace engine {

size_t detail::NewServiceIndex() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1);
}

namespace {
World* current_world = nullptr;
constexpr size_t kPrefetchDistance = 64;

std::filesystem::path DefaultPersistentPath() {
  if (const char* env = std::getenv("CONCH_DATA"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "conch";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local/share/conch";
  return std::filesystem::current_path() / "conch-data";
}

std::filesystem::path DefaultPackagedPath() {
  if (const char* env = std::getenv("CONCH_PACKAGE"); env && *env) return env;
  return std::filesystem::current_path() / "package";
}
}  // namespace

World::World(WorldOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      persistent_data_path_(options.persistent_data_path.empty() ? DefaultPersistentPath()
                                                                 : options.persistent_data_path),
      packaged_data_path_(options.packaged_data_path.empty() ? DefaultPackagedPath()
                                                             : options.packaged_data_path),
      persistent_scene_(std::make_unique<Scene>(*this, "DontDestroyOnLoad")),
      active_scene_(std::make_unique<Scene>(*this, "Scene")),
      previous_current_(current_world) {
  last_real_ = clock_->RealSeconds();
  time_.real_time_since_startup = 0;
  start_real_ = last_real_;
  current_world = this;
}

World::~World() {
  in_teardown_ = true;
  DestroyRootsNow(*active_scene_);
  DestroyRootsNow(*persistent_scene_);
  active_scene_.reset();
  persistent_scene_.reset();
  for (auto& task : tasks_) FreeFrame(*task);
  tasks_.clear();
  // By index: a service going may ask for another (made again and appended, gone with the world).
  for (size_t k = service_order_.size(); k-- > 0;) services_[service_order_[k]].reset();
  if (current_world == this) current_world = previous_current_;
}

World* World::Current() { return current_world; }

void World::Tick() {
  in_tick_ = true;
  double now = clock_->RealSeconds();
  double unscaled = now - last_real_;
  last_real_ = now;
  time_.unscaled_delta_time = unscaled;
  time_.time_scale = time_scale_;
  time_.delta_time = unscaled * time_scale_;
  time_.time += time_.delta_time;
  time_.real_time_since_startup = now - start_real_;
  ++time_.frame_count;

  for (size_t i = 0; i < input_hooks_.size(); ++i) input_hooks_[i]();

  // Starts: components added during this phase start on the next tick.
  auto starting = std::move(pending_start_);
  pending_start_.clear();
  // One that cannot start now leaves the list: enabling it or activating its node queues it again,
  // so switched-off components cost nothing here frame after frame.
  for (auto& ref : starting) {
    Component* c = ref.Get();
    if (!c) continue;
    c->start_queued_ = false;
    if (c->started_) continue;
    if (!c->created_) {
      QueueStart(c);
    } else if (c->IsActiveAndEnabled() && !c->IsDestroyPending()) {
      c->started_ = true;
      c->RefreshUpdateSlot();
      c->OnStart();
    }
  }

  // Index walk: components created meanwhile are appended and are not started, so they are skipped.
  // The slot's flag is kept equal to started, enabled and not pending destruction by the component
  // itself, so the walk reads the component's memory only to call it. Components lie scattered on
  // the heap and a large world does not fit the cache: the ones a few slots ahead are fetched while
  // the current one runs, which keeps the cost per component flat as the world grows.
  for (size_t k = 0; k < update_walk_.size(); ++k) {
    // Written out here: GCC drops a prefetch-only helper as a call without effects.
    if (k + kPrefetchDistance < update_walk_.size()) {
      const ComponentSlot& ahead_slot = components_[update_walk_[k + kPrefetchDistance]];
      if (ahead_slot.updates && !ahead_slot.no_update) {
        const char* ahead = reinterpret_cast<const char*>(ahead_slot.component);
        // The base class alone spans two lines: its head and the first fields of the subclass.
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
        __builtin_prefetch(ahead + 127);
      }
    }
    const ComponentSlot& slot = components_[update_walk_[k]];
    if (slot.updates && !slot.no_update) slot.component->OnUpdate();
  }

  for (size_t i = 0; i < update_hooks_.size(); ++i) update_hooks_[i]();

  RunTasks();

  for (size_t k = 0; k < late_walk_.size(); ++k) {
    if (k + kPrefetchDistance < late_walk_.size()) {
      const ComponentSlot& ahead = components_[late_walk_[k + kPrefetchDistance]];
      if (ahead.updates && !ahead.no_late_update) __builtin_prefetch(ahead.component);
    }
    const ComponentSlot& slot = components_[late_walk_[k]];
    if (slot.updates && !slot.no_late_update) slot.component->OnLateUpdate();
  }
  for (size_t i = 0; i < late_hooks_.size(); ++i) late_hooks_[i]();

  for (size_t i = 0; i < before_ui_draw_.size(); ++i)
    if (before_ui_draw_[i].Live()) before_ui_draw_[i].callback();
  std::erase_if(before_ui_draw_, [](const UiDrawSubscriber& s) { return !s.Live(); });

  DestroyPending();
  if (walks_stale_) RebuildWalks();
  in_tick_ = false;
}

void World::SetTimeScale(double scale) {
  if (!(scale >= 0) || !std::isfinite(scale)) {
    Log::Error(fmt::format("time scale {} refused: it must be a finite number of 0 or more", scale));
    return;
  }
  time_scale_ = scale;
}

void World::UnloadActiveScene(std::string new_scene_name) {
  if (in_tick_) {
    pending_unload_ = std::move(new_scene_name);
    return;
  }
  DestroyRootsNow(*active_scene_);
  active_scene_ = std::make_unique<Scene>(*this, std::move(new_scene_name));
  CompactComponents();
}

void World::DestroyRootsNow(Scene& scene) {
  // Hooks may add roots or move one to the persistent scene, shifting the rest: walk again until
  // every root was torn down.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < scene.RootCount(); ++i) {
      Node* root = scene.Root(i);
      if (root->torn_down_) continue;
      root->DestroyNow();
      again = true;
    }
  }
}

void World::SetPaused(bool paused) {
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].component;
    if (c && c->created_ && c->node_->ActiveInHierarchy()) c->OnAppPause(paused);
  }
}

void World::SetFocused(bool focused) {
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].component;
    if (c && c->created_ && c->node_->ActiveInHierarchy()) c->OnAppFocus(focused);
  }
}

void World::AddPhaseHook(FramePhase phase, std::function<void()> hook) {
  (phase == FramePhase::Input    ? input_hooks_
   : phase == FramePhase::Update ? update_hooks_
                                 : late_hooks_)
      .push_back(std::move(hook));
}

uint64_t World::SubscribeBeforeUiDraw(const Ref<Object>& owner, std::function<void()> callback) {
  before_ui_draw_.push_back({owner, std::move(callback), next_ui_draw_id_});
  return next_ui_draw_id_++;
}

uint64_t World::SubscribeBeforeUiDraw(std::function<void()> callback) {
  before_ui_draw_.push_back({nullptr, std::move(callback), next_ui_draw_id_, false});
  return next_ui_draw_id_++;
}

void World::UnsubscribeBeforeUiDraw(uint64_t id) {
  // Only marked here: the event may be walking the list, and erasing would shift it.
  for (auto& s : before_ui_draw_)
    if (s.id == id) s.removed = true;
  if (!in_tick_) std::erase_if(before_ui_draw_, [](const UiDrawSubscriber& s) { return !s.Live(); });
}

size_t World::BeforeUiDrawSubscriberCount() const {
  return static_cast<size_t>(std::count_if(before_ui_draw_.begin(), before_ui_draw_.end(),
                                           [](const UiDrawSubscriber& s) { return s.Live(); }));
}

TaskHandle World::StartTask(Task task) {
  auto state = task.Release();
  if (!state) return {};
  state->world = this;
  tasks_.push_back(state);
  ResumeTask(state);
  return TaskHandle(state);
}

void World::StopTask(const TaskHandle& handle) {
  auto state = handle.State();
  if (!state || state->done || state->stopped) return;
  state->stopped = true;
  if (state->child) StopTask(TaskHandle(state->child));
  if (!state->running) FreeFrame(*state);
}

void World::ResumeTask(const std::shared_ptr<detail::TaskState>& state) {
  state->ready = nullptr;
  state->running = true;
  state->handle.resume();
  state->running = false;
  if (state->handle.done()) state->done = true;
  if (state->done || state->stopped) FreeFrame(*state);
}

void World::FreeFrame(detail::TaskState& state) {
  if (!state.handle) return;
  auto handle = std::exchange(state.handle, {});
  state.done = true;
  handle.destroy();  // drops the promise's reference to the state
}

void World::RunTasks() {
  // Tasks started while this runs have already run to their first wait.
  size_t count = tasks_.size();
  for (size_t i = 0; i < count && i < tasks_.size(); ++i) {
    auto state = tasks_[i];
    if (state->done || state->stopped || !state->handle) continue;
    if (time_.frame_count < state->not_before_frame) continue;
    if (state->ready && !state->ready()) continue;
    ResumeTask(state);
  }
  std::erase_if(tasks_, [](auto& s) { return s->done || s->stopped || !s->handle; });
}

void World::RequestQuit(int exit_code) {
  quit_requested_ = true;
  exit_code_ = exit_code;
}

void World::Fail(std::string message) {
  Log::Error(message);
  if (failure_message_.empty()) failure_message_ = std::move(message);
  RequestQuit(1);
}

void World::QueueDestroy(Object* object) { pending_destroy_.push_back(Ref<Object>(object)); }

void World::RegisterComponent(Component* component) {
  component->world_slot_ = components_.size();
  const std::type_index type(typeid(*component));
  bool no_update = types_without_update_.contains(type);
  bool no_late_update = types_without_late_update_.contains(type);
  if (!no_update) update_walk_.push_back(static_cast<uint32_t>(components_.size()));
  if (!no_late_update) late_walk_.push_back(static_cast<uint32_t>(components_.size()));
  components_.push_back({component, false, no_update, no_late_update});
  QueueStart(component);
}

void World::QueueStart(Component* component) {
  if (component->start_queued_) return;
  component->start_queued_ = true;
  pending_start_.push_back(Ref<Component>(component));
}

void World::UnregisterComponent(Component* component) {
  components_[component->world_slot_] = {nullptr, false};
  component->world_slot_ = Component::kNoSlot;
  ++cleared_component_slots_;
}

void World::DestroyPending() {
  // Compacting is a walk over every component: only worth it when something went.
  bool freed = !pending_destroy_.empty() || pending_unload_.has_value();
  while (!pending_destroy_.empty()) {
    auto batch = std::move(pending_destroy_);
    pending_destroy_.clear();
    for (auto& ref : batch) {
      Object* object = ref.Get();
      if (!object) continue;
      if (auto* node = dynamic_cast<Node*>(object)) {
        node->DestroyNow();
        node->Free();
      } else if (auto* component = dynamic_cast<Component*>(object)) {
        component->DestroyNow();
        component->node_->RemoveComponent(component);
      }
    }
  }
  if (pending_unload_) {
    std::string name = std::move(*pending_unload_);
    pending_unload_.reset();
    in_tick_ = false;
    UnloadActiveScene(std::move(name));
  }
  if (freed) CompactComponents();
}

void World::CompactComponents() {
  // Most frames free nothing; a frame that does pays one pass.
  if (cleared_component_slots_ == 0) return;
  size_t kept = 0;
  for (const ComponentSlot& slot : components_) {
    if (!slot.component) continue;
    slot.component->world_slot_ = kept;
    components_[kept++] = slot;
  }
  components_.resize(kept);
  cleared_component_slots_ = 0;
  RebuildWalks();
}

void World::RebuildWalks() {
  walks_stale_ = false;
  update_walk_.clear();
  late_walk_.clear();
  for (size_t i = 0; i < components_.size(); ++i) {
    ComponentSlot& slot = components_[i];
    if (!slot.component) continue;
    if (!slot.no_update || !slot.no_late_update) {
      const std::type_index type(typeid(*slot.component));
      if (types_without_update_.contains(type)) slot.no_update = true;
      if (types_without_late_update_.contains(type)) slot.no_late_update = true;
    }
    if (!slot.no_update) update_walk_.push_back(static_cast<uint32_t>(i));
    if (!slot.no_late_update) late_walk_.push_back(static_cast<uint32_t>(i));
  }
}

namespace time {
double Now() { return World::Current()->Time().time; }
double DeltaTime() { return World::Current()->Time().delta_time; }
}  // namespace time

}  // namespace engine
