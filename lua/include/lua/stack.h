#pragma once
// The low edge of the binding layer: native functions, the trampoline that raises their errors,
// protected calls into Lua, and the stack guard.
//
// Debian's Lua is built as C: lua_error and luaL_check* leave by longjmp, which skips C++
// destructors. So a native function never raises. It reads its arguments with the non-raising
// Get/Push of lua/value.h (and raw table access only: lua_rawget/lua_rawgeti/lua_rawlen), and
// reports failure by pushing an error value and returning kRaise. The one trampoline that Lua
// calls raises that value after every C++ object of the call is gone. C++ exceptions thrown by a
// native are caught there and raised as Lua errors with their text. The one exception to the
// rule is memory exhaustion inside a lua_push*, which Lua raises where it happens.
//
// Every function here is for the thread that owns the runtime (the frame loop's).

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lua/status.h"

namespace luab {

// Returned by a native after it pushed an error value: the trampoline raises it.
inline constexpr int kRaise = -1;

// Pushes `message` as the error value and returns kRaise.
int Fail(lua_State* L, std::string_view message);

// A native function: reads its arguments from the stack, pushes its results and returns how many
// it pushed, or kRaise after pushing an error value.
using Native = std::function<int(lua_State* L)>;

// A named native with optional overloads: the first candidate whose `matches` accepts the
// arguments runs; with one candidate it runs without asking (and reports bad arguments itself).
struct Function {
  struct Candidate {
    Native call;
    bool (*matches)(lua_State*) = nullptr;  // null: accepts anything
    std::vector<std::string> parameter_types;
    std::string result_type;  // empty: no result (or unknown, for hand-written natives)
    // When set, Invoke runs direct(callable.get(), L) instead of `call`: the same native
    // without a std::function in between (MakeCandidate sets both).
    int (*direct)(void* callable, lua_State* L) = nullptr;
    std::shared_ptr<void> callable;

    int Run(lua_State* L) const { return direct ? direct(callable.get(), L) : call(L); }
  };
  std::string name;  // "Class.member", for error texts
  std::vector<Candidate> candidates;

  int Invoke(lua_State* L) const;
};

// Pushes a closure that runs `fn` through the trampoline. The closure owns its copy of `fn`.
void PushFunction(lua_State* L, Function fn);
void PushNative(lua_State* L, std::string name, Native fn);
// Pushes a closure over `fn`, which must outlive the runtime (class members do).
void PushStableFunction(lua_State* L, const Function* fn);
// Pushes an `__index` closure over `fn` (which must outlive the runtime) and the table at
// `table`: a key (argument 2) the table holds is answered by a raw lookup there, with no native
// call; only other keys run `fn` through the trampoline.
void PushIndexFunction(lua_State* L, const Function* fn, int table);

// The message handler of every protected call: turns the error value into text (using
// __tostring where there is one) and appends the traceback.
int TracebackHandler(lua_State* L);

// Calls the function below `nargs` arguments on the top through lua_pcall with TracebackHandler.
// On success leaves `nresults` results (LUA_MULTRET: all) in place of function and arguments;
// on failure leaves nothing and returns the error text with traceback.
Status ProtectedCall(lua_State* L, int nargs, int nresults);

// Writes a script error caught at a callback boundary to the engine log.
void LogScriptError(std::string_view where, std::string_view message);

// Checks in debug builds that a scope leaves the stack as it found it, plus `delta` slots.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L, int delta = 0);
  ~StackGuard();
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;
  void SetDelta(int delta);

 private:
#ifndef NDEBUG
  lua_State* L_;
  int top_;
  int delta_;
#endif
};

}  // namespace luab
