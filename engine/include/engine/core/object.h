#pragma once
// Engine objects and the weak handles that scripts and other objects hold.
//
// Every object owns a small shared liveness record. A Ref<T> shares the record, not the object:
// once the object is gone the record reads null, so a stale handle compares equal to nullptr
// and never dangles. Only the frame loop's thread may create, destroy or dereference objects.

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/core/object_arena.h"

namespace engine {

class Object;

namespace detail {
struct Liveness {
  Object* object = nullptr;
};
// Objects gone on this thread (objects are destroyed on their frame loop's thread only).
constinit inline thread_local uint64_t objects_gone = 0;
}  // namespace detail

// Moves whenever an object is destroyed on this thread: a pointer taken from a handle is still
// the handle's object while this has not moved (RefCache).
inline uint64_t ObjectsGone() {
  return detail::objects_gone;
}

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Objects come from the object arena (core/object_arena.h): made together, they lie together.
  static void* operator new(size_t size) { return ObjectArena::Allocate(size); }
  static void operator delete(void* p, size_t size) noexcept { ObjectArena::Free(p, size); }
  static void* operator new(size_t size, std::align_val_t align) {
    if (static_cast<size_t>(align) == ObjectArena::kLineSize) return ObjectArena::AllocateLine(size);
    return ::operator new(size, align);
  }
  static void operator delete(void* p, size_t size, std::align_val_t align) noexcept {
    if (static_cast<size_t>(align) == ObjectArena::kLineSize) return ObjectArena::FreeLine(p, size);
    ::operator delete(p, size, align);
  }

  // Unique for the whole run, never reused.
  uint64_t InstanceId() const { return instance_id_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Type name as registered (component types) or a fixed word ("Node", ...).
  virtual std::string TypeName() const = 0;

  // True from the moment Destroy was requested until the object is gone at the end of the frame.
  bool IsDestroyPending() const { return destroy_pending_; }
  // Where that flag lies, for loops that prefetch what they visit next; never read it.
  const void* DestroyFlagAddress() const { return &destroy_pending_; }

  // Requests destruction at the end of the current frame (nodes take their children and
  // components along). Safe on null and on an object already pending.
  static void Destroy(Object* object);

  const std::shared_ptr<detail::Liveness>& LivenessRecord() const { return liveness_; }

 protected:
  // Called by Destroy; subclasses queue themselves with their world.
  virtual void RequestDestroy() = 0;
  void MarkDestroyPending();

 private:
  std::shared_ptr<detail::Liveness> liveness_;
  uint64_t instance_id_;
  std::string name_;
  bool destroy_pending_ = false;  // last: what a subclass declares first lies beside it
};

// Weak handle to an engine object. Null once the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) {
    if (object) liveness_ = object->LivenessRecord();
  }
  template <class U>
  Ref(const Ref<U>& other) : liveness_(other.liveness_) {
    static_assert(std::is_base_of_v<T, U>);
  }

  T* Get() const { return liveness_ && liveness_->object ? static_cast<T*>(liveness_->object) : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  template <class U>
  bool operator==(const Ref<U>& other) const {
    return static_cast<const Object*>(Get()) == static_cast<const Object*>(other.Get());
  }
  // True when this handle once pointed at an object, even if that object is gone.
  bool WasSet() const { return liveness_ != nullptr; }
  // Where the liveness record lies, for loops that prefetch what they visit next; never read it.
  const void* RecordAddress() const { return liveness_.get(); }

  // Checked downcast; null when the object is not a U.
  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(Get()));
  }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<detail::Liveness> liveness_;
};

}  // namespace engine
