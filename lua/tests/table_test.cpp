// Natives that keep a script's table or function: tables are filled with raw sets, functions
// are called later with the arguments of the moment.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "lua/classes.h"
#include "lua/runtime.h"
#include "lua/table.h"
#include "lua_test_support.h"

namespace luab {
namespace {

using testing::LuaGlobal;
using testing::RunLua;

// Globals, so that the values outlast both the native call that received them and the Runtime
// itself.
LuaTable kept_table;
LuaFunction kept_function;

void BindFillers(Binder& b) {
  b.Static("shell.Filler")
      .Static("Fill",
              [](LuaTable t, std::string key, int32_t value) {
                // nil is an empty table: nothing happens.
                return t.RawSet(key, value);
              })
      .Static("Keep", [](LuaTable t, LuaFunction f) {
        // Moving the arguments out keeps them usable after Keep has returned.
        kept_table = std::move(t);
        kept_function = std::move(f);
      });
}

TEST(LuaTableArgument, WritesWithRawSetsAndNeverRunsMetamethods) {
  engine::ScopedLogCapture log;
  Runtime runtime(RuntimeOptions{{}, {BindFillers}});
  RunLua(runtime, R"(
    hits = 0
    guarded = setmetatable({}, {__newindex = function() hits = hits + 1; error("no writes here") end})
    a = shell.Filler.Fill(guarded, "btnOk", 7)
    b = shell.Filler.Fill(nil, "x", 1)
    ok_type = pcall(shell.Filler.Fill, 5, "x", 1)
    result = tostring(a) .. " " .. tostring(b) .. " " .. tostring(ok_type) .. " " .. hits .. " " .. rawget(guarded, "btnOk")
  )");
  // The fields in order: the raw set worked, nil was accepted but nothing stored, the number 5 was
  // refused as a table, __newindex ran zero times, and the guarded table holds 7.
  EXPECT_EQ(LuaGlobal(runtime, "result"), "true false false 0 7");
}

TEST(LuaTableArgument, KeptValuesWorkLaterAndDoNothingOnceTheRuntimeIsGone) {
  engine::ScopedLogCapture log;
  {
    Runtime runtime(RuntimeOptions{{}, {BindFillers}});
    RunLua(runtime, R"(
      store = {}
      shell.Filler.Keep(store, function(name, n) seen = name .. ":" .. n end)
    )");
    EXPECT_TRUE(kept_table.RawSet("later", std::string("set")));
    kept_function.As<void(std::string, int32_t)>()("go", 3);
    RunLua(runtime, "result = store.later .. ' ' .. seen");
    EXPECT_EQ(LuaGlobal(runtime, "result"), "set go:3");
    // From here the kept values have no Lua state behind them: RawSet must return false and the
    // call must do nothing.
    runtime.Dispose();
    EXPECT_FALSE(kept_table.RawSet("after", 1));
    kept_function.As<void(std::string, int32_t)>()("after", 1);  // a no-op, not a crash
  }
  // Clears the globals so that nothing from the ended Runtime stays in them.
  kept_table = LuaTable();
  kept_function = LuaFunction();
  // An empty function converts to one that compares equal to nullptr, so a caller can test for it
  // before calling.
  EXPECT_TRUE(LuaFunction().As<void()>() == nullptr);
}

}  // namespace
}  // namespace luab
