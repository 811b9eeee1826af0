/*
 * Exercises the Lua runtime from outside: running chunks and reporting their errors, finding
 * modules, stepping the collector, stopping scripts that run too long, and writing annotation
 * stubs. Each test builds its own Runtime, so no Lua state is shared. Builtins and loaders are
 * added before the script that requires them; options and bindings are passed in at construction.
 * A loader receives the module name by reference, may overwrite it with a path, and answers with a
 * LoadResult. Objects that loaders, clocks or log output refer to are declared before the Runtime,
 * so they outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <string>

#include "engine/core/log.h"
#include "lua/classes.h"
#include "lua/rapidjson_module.h"
#include "lua/reference.h"
#include "lua/runtime.h"
#include "lua_test_support.h"

namespace luab {
namespace {

using testing::LuaGlobal;
using testing::RunLua;

TEST(RuntimeTest, DoStringReportsErrorsWithTraceback) {
  Runtime runtime;
  // The chunk name has no leading "=" or "@", so Lua shows it as [string "chunk"]. This error
  // comes from compiling, before any line has run.
  Status syntax = runtime.DoString("x = = 1", "chunk");
  ASSERT_FALSE(syntax.Ok());
  EXPECT_NE(syntax.Message().find("[string \"chunk\"]:1:"), std::string::npos) << syntax.Message();

  Status raised = runtime.DoString("local function f() error('bad thing') end\nf()", "chunk");
  ASSERT_FALSE(raised.Ok());
  EXPECT_NE(raised.Message().find("[string \"chunk\"]:1: bad thing"), std::string::npos) << raised.Message();
  EXPECT_NE(raised.Message().find("stack traceback:"), std::string::npos);

  // A table without __tostring has no text of its own, so the message names its type instead of
  // coming out empty.
  Status table_error = runtime.DoString("error({})", "chunk");
  ASSERT_FALSE(table_error.Ok());
  EXPECT_NE(table_error.Message().find("error object is a table value"), std::string::npos);

  EXPECT_TRUE(runtime.DoString("return 1, 2, 3").Ok());  // results are discarded
  EXPECT_EQ(lua_gettop(runtime.State()), 0);
}

TEST(RuntimeTest, StandardLibrariesAreOpenAndPrintWritesALogLine) {
  // Capture starts before the script prints. print joins its arguments with tabs, so the number 3
  // must arrive as the last of three tab-separated fields.
  engine::ScopedLogCapture log;
  Runtime runtime;
  RunLua(runtime, R"lua(
    assert(string.format("%03d", 7) == "007")
    assert(math.maxinteger and table.concat and os.time and io.open and coroutine.wrap and utf8.char)
    print("from", "lua", 3)
  )lua");
  EXPECT_TRUE(log.Sink().Contains("from\tlua\t3"));
}

// A precompiled chunk loads only when its loader vouches for it; a text chunk's dump is handed over
// and loads back as the same module.
TEST(RuntimeTest, PrecompiledChunksLoadOnlyWhenTheLoaderVouchesForThem) {
  // Filled while "text" is being required and handed back by the other two names, so the script
  // must require "text" first.
  std::string dump;
  Runtime runtime;
  runtime.AddLoader([&](std::string& path) {
    // The name is copied because path is the same string and is overwritten on the next line.
    const std::string name = path;
    path = "/scripts/" + name + ".txt";
    if (name == "text") {
      LoadResult result = LoadResult::Found("return 'compiled ' .. ...");
      // Assigning the view copies the bytes, so dump does not depend on the buffer behind it after
      // the callback returns.
      result.on_compiled = [&](std::string_view bytes) { dump = bytes; };
      return result;
    }
    if (name == "vouched") return LoadResult::Precompiled(dump);
    if (name == "unvouched") return LoadResult::Found(dump);
    return LoadResult::NotFound();
  });
  // The chunk returns its first argument, the module name, so the dump made from "text" answers
  // "compiled vouched" under the other name. The same bytes offered as an ordinary result must be
  // rejected as a binary chunk.
  RunLua(runtime, R"lua(
    assert(require("text") == "compiled text")
    local ok, err = pcall(require, "unvouched")
    assert(not ok and err:find("binary chunk"), err)
    assert(require("vouched") == "compiled vouched")
  )lua");
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(dump.substr(0, 4), LUA_SIGNATURE);
}

TEST(RuntimeTest, RequireAsksBuiltinsThenLoadersInOrder) {
  Runtime runtime;
  runtime.RegisterBuiltin("rapidjson", luaopen_rapidjson);
  // Records which loader was asked for which name, in order, for the checks after the script.
  std::vector<std::string> asked;
  runtime.AddLoader([&](std::string& path) {
    asked.push_back("first:" + path);
    if (path != "a.b.c") return LoadResult::NotFound();
    path = "/scripts/a/b/c.txt";
    return LoadResult::Found("return { where = ..., file = select(2, ...) }");
  });
  // Reached only for names the first loader does not know. Its answers cover the ways to fail: a
  // reported failure, a chunk that does not compile, a C++ exception, which must arrive as a Lua
  // error with its text, and a chunk that fails on its second line while running.
  runtime.AddLoader([&](std::string& path) {
    asked.push_back("second:" + path);
    if (path == "broken") return LoadResult::Failed("cannot decipher broken");
    if (path == "syntax") {
      path = "/scripts/syntax.txt";
      return LoadResult::Found("return {");
    }
    if (path == "thrower") throw std::runtime_error("loader threw");
    if (path == "raises") {
      path = "/scripts/raises.txt";
      return LoadResult::Found("local x = nil\nreturn x.field");
    }
    return LoadResult::NotFound();
  });
  RunLua(runtime, R"lua(
    local m, path = require("a.b.c")
    assert(m.where == "a.b.c" and m.file == "/scripts/a/b/c.txt", tostring(m.file))
    assert(path == "/scripts/a/b/c.txt")
    assert(require("a.b.c") == m)          -- loaded once
    assert(type(require("rapidjson").encode) == "function")
    local ok, err = pcall(require, "broken")
    assert(not ok and err:find("cannot decipher broken"), err)
    ok, err = pcall(require, "syntax")
    assert(not ok and err:find("error loading module 'syntax' from file '/scripts/syntax.txt'"), err)
    ok, err = pcall(require, "thrower")
    assert(not ok and err:find("loader threw"), err)
    ok, err = pcall(require, "raises")
    assert(not ok and err:find("/scripts/raises.txt:2:"), err)   -- the chunk is named after the path
    ok, err = pcall(require, "missing")
    assert(not ok and err:find("module 'missing' not found"), err)
  )lua");
  EXPECT_EQ(asked.front(), "first:a.b.c");
  // A count of one shows that the second require of a.b.c was served from the loaded modules
  // without asking the loader again.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "first:a.b.c"), 1);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "second:missing"), asked.end());
}

// Standard Lua starts with four searchers. A failed require lists the places it tried, so
// "./anything.lua" in the message would show that the file searcher still ran; the % signs make
// the dots in the pattern literal.
TEST(RuntimeTest, LuaFileSearchersAreGone) {
  Runtime runtime;
  RunLua(runtime, R"lua(
    assert(#package.searchers == 2)
    package.path = "./?.lua"
    package.cpath = "./?.so"
    local ok, err = pcall(require, "anything")
    assert(not ok and not err:find("%./anything%.lua"), err)
  )lua");
}

TEST(RuntimeTest, TickStepsTheCollectorAndFreesSlotsReleasedOnOtherThreads) {
  Runtime runtime;
  RunLua(runtime, "garbage = {} for i = 1, 1000 do garbage[i] = {i} end garbage = nil");
  lua_State* L = runtime.State();
  lua_pushliteral(L, "kept");
  auto ref = Reference::Make(L, -1);
  lua_pop(L, 1);
  // The reference is moved into the lambda, which is mutable so that reset() can change its
  // captured copy. join() makes sure the release is over before the ticks begin.
  std::thread([moved = std::move(ref)]() mutable { moved.reset(); }).join();
  int before = lua_gc(L, LUA_GCCOUNT);
  for (int i = 0; i < 50; ++i) runtime.Tick();
  // The collector reports whole kilobytes. Ticks must not make memory grow, and they must leave
  // the stack empty.
  EXPECT_LE(lua_gc(L, LUA_GCCOUNT), before);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace luab

namespace luab {
namespace {

// A script that never yields is stopped once its call passed the limit, however it hides the
// loop. The clock moves 1 ms per reading, so the limit of 50 ms falls after about 50 hook calls.
TEST(RuntimeTest, CallPastItsTimeLimitIsStoppedWithTheChunkAndLine) {
  const struct {
    const char* name;
    const char* script;
    int line;  // where the error names the script
  } cases[] = {
      {"plain loop", "local n = 0\nwhile true do n = n + 1 end", 2},
      {"loop in pcall", "while true do\n  pcall(function() while true do end end)\nend", 2},
      {"loop in xpcall with a handler",
       "while true do\n  xpcall(function() while true do end end, function(e) return e end)\nend", 2},
      {"loop in a coroutine", "local f = coroutine.wrap(function()\n  while true do end\nend)\nf()", 2},
      {"coroutines made in a loop",
       "while true do\n  coroutine.resume(coroutine.create(function() while true do end end))\nend", 2},
      // The callback's own error is logged at its boundary; the caller is stopped right after.
      {"loop in a callback called through C++", "shell.Call(function()\n  while true do end\nend)\nx = 1", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::ScopedLogCapture log;
    double now = 0;
    RuntimeOptions options;
    options.call_time_limit = 0.05;
    options.real_time = [&now] { return now += 0.001; };
    options.bindings.push_back([](Binder& b) {
      b.Static("shell.Call").Static("__call", [](std::function<void()> f) { f(); });
    });
    Runtime runtime(std::move(options));
    // The binding creates a table with the function in __call. Replacing the table by that
    // function lets the script call shell.Call(f) directly.
    RunLua(runtime, "shell.Call = shell.Call.__call");
    // With a leading "=" Lua shows the name as it is, so errors read "limit:2:" and not [string
    // "..."].
    Status status = runtime.DoString(c.script, "=limit");
    ASSERT_FALSE(status.Ok());
    const std::string says = "limit:" + std::to_string(c.line) + ": script stopped: it ran past the limit of 0.05 s";
    EXPECT_NE(status.Message().find(says), std::string::npos) << status.Message();
    EXPECT_EQ(LuaGlobal(runtime, "x"), "nil");
    EXPECT_LT(now, 1.0) << "stopped late";
    // The next call has a fresh deadline, and a finite loop under it completes.
    now = 0;
    // The sum is 100000 * 100001 / 2 = 5000050000, which comes out only if the loop ran to its
    // end.
    RunLua(runtime, "local n = 0\nfor i = 1, 100000 do n = n + i end\ndone = n");
    EXPECT_EQ(LuaGlobal(runtime, "done"), "5000050000");
  }
}

TEST(AnnotationTest, StubsNameClassesBasesMembersAndTypes) {
  Runtime runtime;
  std::ostringstream out;
  runtime.WriteAnnotations(out);
  const std::string stubs = out.str();
  // Several needles span lines, so they check that the annotations stand directly above their
  // function and in the right order, not just that they occur somewhere.
  for (const char* needle : {"---@class engine.Node : engine.Object\n", "---@field active boolean\n",
                             "---@param a1 string\n---@return engine.Node\nfunction engine.Node:Find(a1) end\n",
                             "function engine.Node.new(...) end\n", "---@field deltaTime number\n",
                             "---@param a1 integer|nil\nfunction engine.Application.Quit(a1) end\n",
                             "---@return string[]\nfunction engine.Bundle:AssetNames() end\n", "shell = shell or {}\n"})
    EXPECT_NE(stubs.find(needle), std::string::npos) << needle << "\n--- in ---\n" << stubs;
  // The stubs are Lua: they load.
  lua_State* L = runtime.State();
  // Loading compiles the stubs without running them, and "t" admits text only. Either the chunk or
  // an error message is pushed, so one pop fits both outcomes.
  EXPECT_EQ(luaL_loadbufferx(L, stubs.data(), stubs.size(), "=stubs", "t"), LUA_OK) << lua_tostring(L, -1);
  lua_pop(L, 1);
}

}  // namespace
}  // namespace luab
