#pragma once
// Per-runtime state reached from any lua_State of the runtime (through its extra space).

#include <lua.hpp>

#include <atomic>
#include <functional>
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

// The real time a call into the scripts may take, counted from the outermost protected call.
struct CallLimit {
  double seconds = 0;  // 0: no limit
  std::function<double()> now;
  int depth = 0;  // protected calls (and collector steps) running now
  double deadline = 0;
  bool expired = false;
};

struct Context {
  Context(lua_State* L, ExposureConfig config) : registry(L, std::move(config)) {}
  std::shared_ptr<RuntimeShared> shared = std::make_shared<RuntimeShared>();
  Registry registry;
  std::vector<Runtime::Loader> loaders;
  Function searcher;
  int native_depth = 0;          // natives running now: Dispose waits for them to return
  bool dispose_requested = false;
  CallLimit call_limit;
};

inline Context* GetContext(lua_State* L) { return *static_cast<Context**>(lua_getextraspace(L)); }

// Installs the count hook that stops a call past its limit. Threads made later inherit it.
void InstallCallLimitHook(lua_State* L);

// Arms the limit when it is the outermost one; around every call into Lua.
class CallLimitScope {
 public:
  explicit CallLimitScope(lua_State* L);
  ~CallLimitScope();
  CallLimitScope(const CallLimitScope&) = delete;
  CallLimitScope& operator=(const CallLimitScope&) = delete;

 private:
  Context* const context_;
};

}  // namespace luab::detail
