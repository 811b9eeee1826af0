// Choosing between overloads, several results, and tables read as maps.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "lua/classes.h"
#include "lua/runtime.h"
#include "lua_test_support.h"

namespace luab {
namespace {

using testing::LuaGlobal;
using testing::RunLua;

struct Thing {
  int32_t id = 0;
};

// Each overload answers with its own tag, so a script sees which one ran.
void BindOverloads(Binder& b) {
  b.Class<Thing>("shell.Thing").Constructor<>();
  // Order matters, since Function::Invoke takes the first candidate that matches: the int32
  // overload of F stands before the double one, so 12 reaches "int" and only a number like 1.5
  // falls through to "number".
  b.Static("shell.Pick")
      .Static("F", [](std::string) { return std::string("string"); })
      .Static("F", [](int32_t) { return std::string("int"); })
      .Static("F", [](double) { return std::string("number"); })
      .Static("F", [](bool) { return std::string("bool"); })
      .Static("F", [](std::vector<int32_t>) { return std::string("list<int>"); })
      .Static("F", [](std::vector<std::string>) { return std::string("list<string>"); })
      .Static("F", [](std::string, bool, bool) { return std::string("string,bool,bool"); })
      .Static("F", [](bool, bool) { return std::string("bool,bool"); })
      .Static("F", [](const Thing&) { return std::string("thing"); })
      .Static("F", [](std::optional<std::string>, int32_t, int32_t) { return std::string("string?,int,int"); })
      .Static("G", [](bool) { return std::string("bool"); })
      .Static("G", [](std::optional<int32_t>) { return std::string("int?"); })
      .Static("Three", [](float x) { return std::make_tuple(x, x * 2, std::string("z")); })
      .Static("Count", [](std::map<int32_t, std::vector<std::string>> m) {
        // Weighs each list by its key, so wrong keys change the sum as much as lost elements do: 2
        // * 2 + 10 * 1 + 3 * 0 = 14.
        size_t n = 0;
        for (const auto& [k, v] : m) n += static_cast<size_t>(k) * v.size();
        return static_cast<int32_t>(n);
      })
      .Static("Names", [](std::map<std::string, int32_t> m) { return m; });
}

class OverloadTest : public ::testing::Test {
 protected:
  engine::ScopedLogCapture log_;
  engine::World world_{engine::WorldOptions{std::make_shared<engine::ManualClock>()}};
  Runtime runtime_{RuntimeOptions{{}, {BindOverloads}}};
};

// Choosing an overload is stricter than converting for a lone function. Echo.Int32('12') and
// Echo.Bool(nil) succeed in the binding tests, but here '12' counts only as a string and nil
// matches no bool. An optional parameter does take nil, or no argument at all as in G().
TEST_F(OverloadTest, EachCallReachesTheOverloadOfItsArgumentTypes) {
  struct Case {
    const char* call;
    const char* chosen;  // empty: no overload takes it
  } cases[] = {
      {"F('x')", "string"},
      {"F('12')", "string"},  // a numeric string stays a string
      {"F(12)", "int"},       // a number is no string
      {"F(1.5)", "number"},
      {"F(true)", "bool"},
      {"F(false)", "bool"},
      {"F(nil)", ""},  // nil is no bool, no string
      {"F({1, 2})", "list<int>"},
      {"F({'a', 'b'})", "list<string>"},
      {"F({1, 'b'})", ""},
      {"F('a', true, false)", "string,bool,bool"},
      {"F(true, false)", "bool,bool"},
      {"F('a', nil, false)", ""},
      {"F(shell.Thing.new())", "thing"},
      {"F(nil, 1, 2)", "string?,int,int"},
      {"F('a', 1, 2)", "string?,int,int"},
      {"F(3, 1, 2)", ""},
      {"G(nil)", "int?"},
      {"G()", "int?"},
      {"G(true)", "bool"},
  };
  lua_State* L = runtime_.State();
  for (const auto& c : cases) {
    std::string code = std::string("return shell.Pick.") + c.call;
    // Loaded and called by hand instead of through RunLua, because some of these calls are meant
    // to fail.
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK) << code;
    // Leaves one result on success and nothing on failure, which is why only the first branch pops
    // and both must end with an empty stack.
    Status status = ProtectedCall(L, 0, 1);
    if (*c.chosen) {
      ASSERT_TRUE(status.Ok()) << c.call << ": " << status.Message();
      EXPECT_STREQ(lua_tostring(L, -1), c.chosen) << c.call;
      lua_pop(L, 1);
    } else {
      EXPECT_FALSE(status.Ok()) << c.call << " ran an overload";
      // Makes sure the refusal came from overload choice and not from another error in the chunk.
      EXPECT_NE(status.Message().find("no overload"), std::string::npos) << c.call << ": " << status.Message();
    }
    EXPECT_EQ(lua_gettop(L), 0) << c.call;
  }
}

// Lua fills the unused d with nil whatever the function returns, so select('#') is needed to prove
// that exactly three values came back.
TEST_F(OverloadTest, ATupleResultGivesSeveralValues) {
  RunLua(runtime_, R"(
    local a, b, c, d = shell.Pick.Three(1.5)
    assert(a == 1.5 and b == 3.0 and c == 'z' and d == nil)
    n = select('#', shell.Pick.Three(0))
  )");
  EXPECT_EQ(LuaGlobal(runtime_, "n"), "3");
}

// Tables go in as maps, and Names sends one back out as a table. A single key of the wrong type, x
// among integers, refuses the whole table. The error says 'bad argument' and not 'no overload'
// because Count has one candidate, which runs without a match test.
TEST_F(OverloadTest, TablesReadAsMaps) {
  RunLua(runtime_, R"(
    count = shell.Pick.Count({[2] = {'a', 'b'}, [10] = {'c'}, [3] = {}})
    local names = shell.Pick.Names({one = 1, two = 2})
    sum = names.one + names.two
    empty = shell.Pick.Count({})
    local ok, err = pcall(shell.Pick.Count, {[1] = {'a'}, x = {'b'}})
    refused = not ok and err:find('bad argument') ~= nil
  )");
  EXPECT_EQ(LuaGlobal(runtime_, "count"), "14");
  EXPECT_EQ(LuaGlobal(runtime_, "sum"), "3");
  EXPECT_EQ(LuaGlobal(runtime_, "empty"), "0");
  EXPECT_EQ(LuaGlobal(runtime_, "refused"), "true");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

}  // namespace
}  // namespace luab
