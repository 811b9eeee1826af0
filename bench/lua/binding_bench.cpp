// Calls/s of obj:Send(1, {0, 0, 0, 1}, "hello") into a C++ method with (int32, list<int32>, string)
// arguments: through the binding layer, and through a hand-written lua_CFunction doing the same.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lua/classes.h"
#include "lua/runtime.h"

namespace {

// Times one Lua call loop over three receivers: a bound class, a bound class with a field, and a
// userdata whose method is a raw C function. Each benchmark leaves its receiver on top of the Lua
// stack; MakeLoop turns it into the global function that RunLoop then fetches and times, so
// MakeLoop has to come first.
struct Sender {
  int64_t Send(int32_t proto, std::vector<int32_t> flags, std::string body) {
    int64_t sum = proto + static_cast<int64_t>(body.size());
    for (int32_t f : flags) sum += f;
    return sum;
  }
};

// The same method on a class with fields, whose instance lookup cannot be a plain table.
struct FieldSender : Sender {
  int32_t timeout = 5;
};

void BindSender(luab::Binder& b) {
  b.Class<Sender>("shell.Sender").Constructor<>().Method("Send", &Sender::Send);
  // &FieldSender::Send names the inherited member, so its type is still a pointer to a member of
  // Sender.
  b.Class<FieldSender>("shell.FieldSender")
      .Constructor<>()
      .Method("Send", &FieldSender::Send)
      .Field("timeout", &FieldSender::timeout);
}

extern "C" int PlainSend(lua_State* L) {
  luaL_checkudata(L, 1, "PlainSender");
  lua_Integer proto = luaL_checkinteger(L, 2);
  luaL_checktype(L, 3, LUA_TTABLE);
  std::vector<int32_t> flags;
  // Gives 4 for the loop's flags; with proto 1 and the five bytes of "hello" the sum is 1 + 5 + 1
  // = 7.
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 3));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, 3, i);
    flags.push_back(static_cast<int32_t>(luaL_checkinteger(L, -1)));
    lua_pop(L, 1);
  }
  size_t size = 0;
  luaL_checklstring(L, 4, &size);
  int64_t sum = proto + static_cast<int64_t>(size);
  for (int32_t f : flags) sum += f;
  lua_pushinteger(L, sum);
  return 1;
}

constexpr int kCallsPerRun = 1000;
const char* kLoop = R"(
  local obj = ...
  local flags = {0, 0, 0, 1}
  return function(n)
    local s = 0
    for i = 1, n do s = s + obj:Send(1, flags, "hello") end
    return s
  end
)";

// Leaves the loop function in the global `run`.
void MakeLoop(lua_State* L) {
  luaL_loadstring(L, kLoop);
  // Moves the chunk below the receiver, which becomes its argument. The call takes both and leaves
  // the inner function, whose upvalue keeps the receiver alive.
  lua_insert(L, -2);
  lua_call(L, 1, 1);
  lua_setglobal(L, "run");
}

// One iteration makes 1000 Send calls, which spreads the cost of fetching and entering `run`; the
// flags table already exists, so its creation is not timed.
void RunLoop(benchmark::State& state, lua_State* L) {
  for (auto _ : state) {
    lua_getglobal(L, "run");
    lua_pushinteger(L, kCallsPerRun);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_BoundMethodCall(benchmark::State& state) {
  luab::Runtime runtime(luab::RuntimeOptions{{}, {BindSender}});
  lua_State* L = runtime.State();
  luaL_dostring(L, "return shell.Sender.new()");
  MakeLoop(L);
  RunLoop(state, L);
}
BENCHMARK(BM_BoundMethodCall);

void BM_BoundMethodCallWithFields(benchmark::State& state) {
  luab::Runtime runtime(luab::RuntimeOptions{{}, {BindSender}});
  lua_State* L = runtime.State();
  luaL_dostring(L, "return shell.FieldSender.new()");
  MakeLoop(L);
  RunLoop(state, L);
}
BENCHMARK(BM_BoundMethodCallWithFields);

void BM_PlainCApiCall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_newuserdatauv(L, 1, 0);
  luaL_newmetatable(L, "PlainSender");
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, PlainSend);
  // Pops the function into the method table; the next call pops that table into the metatable's
  // __index, and the last pops the metatable, leaving the userdata for MakeLoop.
  lua_setfield(L, -2, "Send");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  MakeLoop(L);
  RunLoop(state, L);
  lua_close(L);
}
BENCHMARK(BM_PlainCApiCall);

}  // namespace
