#pragma once
// Per-runtime state reached from any lua_State of the runtime (through its extra space).

#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lua/classes.h"
#include "lua/runtime.h"

namespace luab::detail {

// Shared with every Reference: outlives the lua_State.
struct RuntimeShared {
  std::atomic<lua_State*> L{nullptr};
  const std::thread::id owner = std::this_thread::get_id();
  std::mutex mutex;  // guards pending_unrefs
  std::vector<int> pending_unrefs;
};

struct Context {
  Context(lua_State* L, ExposureConfig config) : registry(L, std::move(config)) {}
  std::shared_ptr<RuntimeShared> shared = std::make_shared<RuntimeShared>();
  Registry registry;
  std::vector<Runtime::Loader> loaders;
  Function searcher;
  int native_depth = 0;          // natives running now: Dispose waits for them to return
  bool dispose_requested = false;
};

inline Context* GetContext(lua_State* L) { return *static_cast<Context**>(lua_getextraspace(L)); }

}  // namespace luab::detail
