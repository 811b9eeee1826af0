#pragma once
// One Lua runtime: the interpreter with its standard libraries open, the `engine` and `shell`
// tables, the classes of every binding function (lua/exposure.h), built-in modules and module
// loaders. `print` writes an info line to the engine log.
//
// `require` asks, in order: built-in modules, then the loaders in the order added. Lua's own
// file and C-library searchers are removed: scripts come only through the loaders.
//
// Owned by one C++ object; used only on the thread that created it (the frame loop's).

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/exposure.h"
#include "lua/status.h"

namespace luab {

namespace detail {
struct Context;
}

// What a module loader answers for one name.
struct LoadResult {
  enum class Kind { Found, NotFound, Failed };
  Kind kind = Kind::NotFound;
  std::string bytes;  // the chunk when Found: source text, or precompiled when `precompiled`
  std::string error;  // when Failed: the require fails with this text
  // A precompiled chunk is loaded only from a loader that vouches for it this way (it has proved
  // the bytes are a dump it made itself); a malformed one could crash the interpreter.
  bool precompiled = false;
  // For source text: called with the dump (debug information kept) of the compiled chunk before
  // it runs. Failures inside it are swallowed; the require goes on.
  std::function<void(std::string_view dump)> on_compiled;

  static LoadResult Found(std::string bytes) { return {Kind::Found, std::move(bytes), {}}; }
  static LoadResult Precompiled(std::string bytes) { return {Kind::Found, std::move(bytes), {}, true}; }
  static LoadResult NotFound() { return {}; }
  static LoadResult Failed(std::string error) { return {Kind::Failed, {}, std::move(error)}; }
};

struct RuntimeOptions {
  ExposureConfig exposure;
  // Run after the process-wide binding functions.
  std::vector<BindFunction> bindings;
  // Real time, in seconds, that one call into the scripts (DoString, a callback, a collector
  // step; nested calls count towards the outermost) may take; 0: no limit. Past it the call fails
  // with a script error "<chunk>:<line>: script stopped: ...", whatever pcalls the script makes.
  double call_time_limit = 0;
  // Seconds on a monotonic clock, for the limit; empty: std::chrono::steady_clock.
  std::function<double()> real_time;
};

class Runtime {
 public:
  // Gets the module name in `path` and, when it has the module, leaves there the path of the
  // file it used: the chunk is named after it ("@path") and `require` returns it as its second
  // result. May throw: the require then fails with the exception's text.
  using Loader = std::function<LoadResult(std::string& path)>;

  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The main state; null once disposed.
  lua_State* State() const { return L_; }
  bool Disposed() const { return L_ == nullptr; }

  // package.preload[name] = open: `require(name)` calls open(name) once.
  void RegisterBuiltin(const std::string& name, lua_CFunction open);
  void AddLoader(Loader loader);

  // Compiles and runs `chunk` in the global environment; results are discarded. A compile or
  // run-time error comes back with its traceback. Fails once disposed.
  Status DoString(std::string_view chunk, const std::string& chunk_name = "chunk");

  // One incremental collector step; also frees registry slots released on other threads.
  void Tick();
  // Collector ticks run so far.
  int64_t TickCount() const { return tick_count_; }
  // Full collection (tests, memory pressure).
  void FullGc();

  // Writes Lua annotation stubs (---@class, ---@field, ---@param, ---@return) of every exposed
  // class, for editors. Works after Dispose too.
  void WriteAnnotations(std::ostream& out) const;

  // See RuntimeOptions::call_time_limit; takes effect from the next outermost call.
  void SetCallTimeLimit(double seconds);
  double CallTimeLimit() const;

  // Closes the interpreter. Callbacks and references held elsewhere become no-ops. Idempotent.
  // Called while a native of this runtime runs (from a script), it only asks for the close, which
  // happens at the end of the outermost DoString, at the next Tick, or when the owner calls
  // Dispose again once no script runs.
  void Dispose();
  // A Dispose asked for from a script is waiting.
  bool DisposeRequested() const;

 private:
  lua_State* L_ = nullptr;
  std::unique_ptr<detail::Context> context_;
  int64_t tick_count_ = 0;
};

}  // namespace luab
