/*
 * Turns bound C++ functions into Lua closures and runs Lua code under protection. The push
 * functions put a Function where upvalue 1 of a closure can reach it; a call from Lua then goes
 * through Trampoline to InvokeUpvalue and Function::Invoke, which picks a candidate. A failure
 * travels back as a pushed message plus kRaise, and Trampoline turns that into a Lua error.
 * ProtectedCall covers the other direction: it runs Lua and hands an error back as a Status with a
 * traceback.
 */
#include "lua/stack.h"

#include <cassert>
#include <exception>

#include "engine/core/log.h"
#include "context.h"
#include "lua/call.h"
#include "lua/value.h"

namespace luab {
namespace {

// The only lua_CFunction behind bound functions. It holds no C++ object, so raising from here
// skips no destructor.
extern "C" int Trampoline(lua_State* L);

int InvokeUpvalue(lua_State* L) noexcept {
  // Both kinds of upvalue work here: for light userdata Lua returns the stored pointer, for full
  // userdata the address of its block.
  auto* fn = static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)));
  struct Depth {
    detail::Context* context;
    explicit Depth(detail::Context* c) : context(c) {
      if (context) ++context->native_depth;
    }
    // Runs on return and on exception alike, so the count is back down before Trampoline raises.
    ~Depth() {
      if (context) --context->native_depth;
    }
  } depth(detail::GetContext(L));
  try {
    return fn->Invoke(L);
  } catch (const std::exception& e) {
    return Fail(L, fn->name + ": " + e.what());
  } catch (...) {
    return Fail(L, fn->name + ": unknown C++ exception");
  }
}

extern "C" int Trampoline(lua_State* L) {
  int n = InvokeUpvalue(L);
  if (n == kRaise) return lua_error(L);
  return n;
}

// Looks up argument 2, the key, in the table at upvalue 2 first. On a miss the nil is popped, so
// the Function at upvalue 1 sees the arguments as they came.
extern "C" int IndexTrampoline(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  return Trampoline(L);
}

int CollectOwnedFunction(lua_State* L) noexcept {
  // Destroyed and rebuilt empty: a second __gc then finds an empty Function, and a fresh one holds
  // no memory that Lua freeing the block without a destructor could leak.
  if (auto* fn = static_cast<Function*>(lua_touserdata(L, 1))) {
    fn->~Function();
    new (fn) Function();
  }
  return 0;
}

extern "C" int OwnedFunctionGc(lua_State* L) { return CollectOwnedFunction(L); }

const char kOwnedFunctionMeta[] = "luab.function";

}  // namespace

int Fail(lua_State* L, std::string_view message) {
  lua_pushlstring(L, message.data(), message.size());
  return kRaise;
}

int Function::Invoke(lua_State* L) const {
  // A lone candidate runs untested, so its own error can name the bad argument. With several, the
  // first match in list order wins, and one without a matches test takes any call.
  if (candidates.size() == 1) return candidates.front().Run(L);
  for (const auto& c : candidates)
    if (!c.matches || c.matches(L)) return c.Run(L);
  std::string given;
  for (int i = 1; i <= lua_gettop(L); ++i) given += (i > 1 ? ", " : "") + detail::ValueTypeName(L, i);
  return Fail(L, "no overload of '" + name + "' takes (" + given + ")");
}

// Only the pointer is stored, so fn must outlive every closure made from it.
void PushStableFunction(lua_State* L, const Function* fn) {
  lua_pushlightuserdata(L, const_cast<Function*>(fn));
  lua_pushcclosure(L, Trampoline, 1);
}

void PushIndexFunction(lua_State* L, const Function* fn, int table) {
  // Made absolute first, because the next push would shift a relative index: -1 would then name
  // the light userdata.
  table = lua_absindex(L, table);
  lua_pushlightuserdata(L, const_cast<Function*>(fn));
  lua_pushvalue(L, table);
  lua_pushcclosure(L, IndexTrampoline, 2);
}

void PushFunction(lua_State* L, Function fn) {
  void* memory = lua_newuserdatauv(L, sizeof(Function), 0);
  // Built before the metatable is set, so __gc cannot meet raw memory.
  new (memory) Function(std::move(fn));
  if (luaL_newmetatable(L, kOwnedFunctionMeta)) {
    lua_pushcfunction(L, OwnedFunctionGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, Trampoline, 1);
}

void PushNative(lua_State* L, std::string name, Native fn) {
  Function f;
  f.name = std::move(name);
  f.candidates.push_back({std::move(fn), {}, {}});
  PushFunction(L, std::move(f));
}

int TracebackHandler(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (message == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      message = lua_tostring(L, -1);
    else
      message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  // The handler runs before the stack unwinds, so the failing frames are still there; level 1
  // leaves out the handler itself.
  luaL_traceback(L, L, message, 1);
  return 1;
}

Status ProtectedCall(lua_State* L, int nargs, int nresults) {
  detail::CallLimitScope limit(L);
  // With two arguments on a stack of three this is 1. The handler is inserted there, below the
  // function, so a failure can cut the stack back to it.
  int function_index = lua_gettop(L) - nargs;
  lua_pushcfunction(L, TracebackHandler);
  lua_insert(L, function_index);
  int status = lua_pcall(L, nargs, nresults, function_index);
  if (status != LUA_OK) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string message = s ? std::string(s, n) : std::string("(error without message)");
    lua_settop(L, function_index - 1);
    return Status::Error(std::move(message));
  }
  lua_remove(L, function_index);
  return {};
}

void LogScriptError(std::string_view where, std::string_view message) {
  engine::Log::Exception("Lua error in " + std::string(where) + ": " + std::string(message));
}

#ifndef NDEBUG
StackGuard::StackGuard(lua_State* L, int delta) : L_(L), top_(lua_gettop(L)), delta_(delta) {}
StackGuard::~StackGuard() {
  assert(lua_gettop(L_) == top_ + delta_ && "Lua stack left unbalanced");
}
void StackGuard::SetDelta(int delta) { delta_ = delta; }
#else
StackGuard::StackGuard(lua_State*, int) {}
StackGuard::~StackGuard() = default;
void StackGuard::SetDelta(int) {}
#endif

namespace detail {

// Leaves the stack as it was. A missing argument reads as "no value", and a userdata as its
// metatable's __name when that is a string.
std::string ValueTypeName(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TUSERDATA && lua_getmetatable(L, idx)) {
    lua_pushliteral(L, "__name");
    lua_rawget(L, -2);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "userdata";
    lua_pop(L, 2);
    return name;
  }
  return luaL_typename(L, idx);
}

int ArgError(lua_State* L, const std::string& function, int idx, const std::string& expected) {
  return Fail(L, "bad argument #" + std::to_string(idx) + " to '" + function + "' (" + expected + " expected, got " +
                     ValueTypeName(L, idx) + ")");
}

int SelfError(lua_State* L, const std::string& function, bool got, const std::string& expected) {
  if (got && lua_isuserdata(L, 1)) return Fail(L, "'" + function + "' called on a destroyed object");
  return Fail(L, "'" + function + "' needs a " + expected + " before the colon, got " + ValueTypeName(L, 1));
}

}  // namespace detail
}  // namespace luab
