#pragma once
// The base of every component. The frame loop alone calls the hooks, on its thread, in this order:
//
//   OnCreate      once, when the component is attached to its node (after scene fields are set)
//   OnEnable      when it becomes enabled while its node is active in the hierarchy (also right
//                 after OnCreate when that holds)
//   OnStart       once, at the start phase of the first tick in which it is active and enabled,
//                 before its first OnUpdate
//   OnUpdate      every tick while active and enabled
//   OnLateUpdate  every tick after frame tasks, while active and enabled
//   OnDisable     when it stops being active and enabled (also before OnDestroy)
//   OnDestroy     at the end of the frame in which destruction was requested; a node's components
//                 get it before the components of the node's parent (children first)
//
// OnAppPause/OnAppFocus are delivered, when the host reports them, to every component whose node
// is active in the hierarchy, enabled or not;
// OnParentChanged when the node's parent changed; OnRectSizeChanged when the rect size changed.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/task.h"

namespace engine {

class Node;
class World;

class Component : public Object {
 public:
  Component();
  ~Component() override;

  // The class name without namespaces, e.g. "NetworkManager"; GetComponent(name) matches it.
  std::string TypeName() const override;

  Node* GetNode() const { return node_; }
  World& GetWorld() const;

  bool Enabled() const { return enabled_; }
  // Where Enabled() is kept, for prefetching; never read through.
  const void* EnabledFieldAddress() const { return &enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;

  // Starts a frame task owned by this component. The task runs at once up to its first
  // suspension; it is stopped (destroyed without resuming) when the component is destroyed.
  TaskHandle StartTask(Task task);
  void StopTask(const TaskHandle& handle);
  void StopAllTasks();

  template <class T>
  T* GetComponent() const;

  // A slot for the event system: which handler interfaces this component implements, worked out
  // once (a type's interfaces never change). 0 until then.
  uint32_t HandlerKinds() const { return handler_kinds_; }
  void SetHandlerKinds(uint32_t kinds) const { handler_kinds_ = kinds; }

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  // Component's own OnUpdate and OnLateUpdate tell the world that this class has none, and the
  // frame walks skip every component of that exact type from then on: an override must not call
  // them.
  virtual void OnUpdate();
  virtual void OnLateUpdate();
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnAppPause(bool paused) { (void)paused; }
  virtual void OnAppFocus(bool focused) { (void)focused; }
  virtual void OnParentChanged() {}
  virtual void OnRectSizeChanged() {}
  // The component started, is enabled, active and not pending destruction (its OnUpdate runs),
  // or stopped being so. For components that keep their per-frame work in a dense list.
  virtual void OnUpdatesChanged(bool updates) { (void)updates; }

  void RequestDestroy() override;

 private:
  friend class Node;
  friend class World;
  void SyncEnabledState();  // delivers OnEnable/OnDisable when active-and-enabled changed
  void DestroyNow();        // OnDisable (if enabled), stops tasks, OnDestroy
  void RefreshUpdateSlot();  // after started_, enabled_called_ or the destroy flag changed
  Node* node_ = nullptr;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  size_t world_slot_ = kNoSlot;  // index in the world's component list while registered
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool enabled_called_ = false;  // OnEnable delivered without a matching OnDisable
  bool start_queued_ = false;    // on the world's start list
  bool updates_ = false;         // as last told to OnUpdatesChanged
  std::vector<TaskHandle> tasks_;
  mutable uint32_t handler_kinds_ = 0;
};

}  // namespace engine

#include "engine/core/node.h"

template <class T>
T* engine::Component::GetComponent() const {
  return node_ ? node_->GetComponent<T>() : nullptr;
}
