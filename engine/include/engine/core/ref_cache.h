#pragma once
// A handle's object kept as a plain pointer, for handles read on every tick of a busy loop: while
// the handle shares the record the pointer was taken through and no object has gone on this
// thread since (ObjectsGone), the pointer is what Ref::Get returns, and reading it visits neither
// the record nor anything but this cache and the handle itself. Frame-loop thread only.

#include <cstdint>

#include "engine/core/object.h"

namespace engine {

template <class T>
class RefCache {
 public:
  T* Get(const Ref<T>& ref) const {
    if (ref.RecordAddress() != record_ || gone_ != ObjectsGone()) {
      object_ = ref.Get();
      // A record outlives its object: one whose object is gone may be freed and made again at the
      // same address for a new object, with nothing gone in between. Not kept, then.
      record_ = object_ ? ref.RecordAddress() : nullptr;
      gone_ = ObjectsGone();
    }
    return object_;
  }

 private:
  // The record of a live object lives at least as long as the object: while ObjectsGone has not
  // moved, the same address is the same record.
  mutable const void* record_ = nullptr;
  mutable T* object_ = nullptr;
  mutable uint64_t gone_ = 0;
};

}  // namespace engine
