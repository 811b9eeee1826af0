/*
 * Runs a component's life: enabling, updates, tasks and destruction. SyncEnabledState compares the
 * wanted state with enabled_called_ and calls OnEnable or OnDisable only on a change.
 * RefreshUpdateSlot passes the outcome to the component's slot in the world, and must run after
 * any change to the flags it reads. RequestDestroy queues the teardown that DestroyNow carries
 * out.
 */
#include "engine/core/component.h"

#include <typeindex>

#include <cxxabi.h>

#include <cstdlib>

#include "engine/core/world.h"

namespace engine {

Component::Component() = default;
// A component can still be freed without DestroyNow (attached by a hook to a node already torn
// down); its tasks must not outlive it.
Component::~Component() {
  auto tasks = std::move(tasks_);
  for (auto& t : tasks)
    if (auto& state = t.State(); state && state->world) state->world->StopTask(t);
  if (world_slot_ != kNoSlot) node_->GetWorld().UnregisterComponent(this);
}

std::string Component::TypeName() const {
  // The class name without namespaces: shell::NetworkManager is "NetworkManager".
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(*this).name();
  // __cxa_demangle allocates with malloc, so the name is released with free, which also accepts
  // null.
  std::free(demangled);
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

World& Component::GetWorld() const { return node_->GetWorld(); }

// Reaching this base body shows that the class has no update of its own, so both the slot and the
// type are marked. An override that calls it gets marked too.
void Component::OnUpdate() {
  if (world_slot_ == kNoSlot) return;
  World& world = GetWorld();
  world.components_[world_slot_].no_update = true;
  world.types_without_update_.insert(std::type_index(typeid(*this)));
  world.walks_stale_ = true;
}

void Component::OnLateUpdate() {
  if (world_slot_ == kNoSlot) return;
  World& world = GetWorld();
  world.components_[world_slot_].no_late_update = true;
  world.types_without_late_update_.insert(std::type_index(typeid(*this)));
  world.walks_stale_ = true;
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  BumpSceneRevision();
  SyncEnabledState();
}

bool Component::IsActiveAndEnabled() const { return enabled_ && node_ && node_->ActiveInHierarchy(); }

void Component::SyncEnabledState() {
  if (!created_) return;
  bool want = IsActiveAndEnabled() && !IsDestroyPending();
  // The start list drops components that cannot start yet; becoming able to puts them back.
  if (want && !started_ && !start_queued_ && world_slot_ != kNoSlot) GetWorld().QueueStart(this);
  if (want && !enabled_called_) {
    // The flag changes before the hook runs, so a nested sync from inside OnEnable does not call
    // it twice.
    enabled_called_ = true;
    RefreshUpdateSlot();
    OnEnable();
  } else if (!want && enabled_called_) {
    enabled_called_ = false;
    RefreshUpdateSlot();
    OnDisable();
  }
}

TaskHandle Component::StartTask(Task task) {
  // Finished tasks are dropped here, which keeps the list from growing with every start.
  std::erase_if(tasks_, [](const TaskHandle& h) { return h.Done(); });
  TaskHandle handle = GetWorld().StartTask(std::move(task));
  if (!handle.Done()) tasks_.push_back(handle);
  return handle;
}

void Component::RefreshUpdateSlot() {
  bool updates = started_ && enabled_called_ && !IsDestroyPending() && world_slot_ != kNoSlot;
  if (world_slot_ != kNoSlot) GetWorld().components_[world_slot_].updates = updates;
  // OnUpdatesChanged is told only of real changes, though the slot is written on each call.
  if (updates != updates_) {
    updates_ = updates;
    OnUpdatesChanged(updates);
  }
}

void Component::StopTask(const TaskHandle& handle) {
  GetWorld().StopTask(handle);
  std::erase(tasks_, handle);
}

void Component::StopAllTasks() {
  // The list is moved out first, so code run by stopping a task can change tasks_ without
  // upsetting this loop.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& t : tasks) GetWorld().StopTask(t);
}

void Component::RequestDestroy() {
  // Marked first, so the refresh already turns updates off while the destruction waits in the
  // queue.
  MarkDestroyPending();
  RefreshUpdateSlot();
  GetWorld().QueueDestroy(this);
}

void Component::DestroyNow() {
  // A component not created, or already torn down, is left alone, so a repeated call does nothing.
  if (!created_) return;
  MarkDestroyPending();
  RefreshUpdateSlot();
  if (enabled_called_) {
    enabled_called_ = false;
    OnDisable();
  }
  StopAllTasks();
  OnDestroy();
  created_ = false;
  StopAllTasks();  // started by OnDestroy
}

}  // namespace engine
