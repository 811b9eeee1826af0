#pragma once
// A Lua value kept alive from C++: a registry reference owned by one C++ object.
//
// Releasing (destroying) a Reference is safe at any time and from any thread: on the runtime's
// thread it unrefs at once; from another thread it queues the slot, freed at the next collector
// tick; after the runtime is disposed it does nothing.

#include <lua.hpp>

#include <memory>

namespace luab {

namespace detail {
struct RuntimeShared;
}

class Reference {
 public:
  // Stores a copy of the value at `idx` (any value, nil included).
  static std::shared_ptr<Reference> Make(lua_State* L, int idx);
  ~Reference();
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // Pushes the value onto `L` and returns true; pushes nothing and returns false once the runtime
  // is disposed or when `L` belongs to another runtime.
  bool Push(lua_State* L) const;
  // The runtime's main state when a call into it may start now: alive and on its thread. Else
  // null (and, for a wrong thread, an error line on the log).
  lua_State* CallState() const;
  bool Alive() const;

 private:
  Reference(std::shared_ptr<detail::RuntimeShared> runtime, int ref) : runtime_(std::move(runtime)), ref_(ref) {}
  const std::shared_ptr<detail::RuntimeShared> runtime_;
  const int ref_;
};

}  // namespace luab
