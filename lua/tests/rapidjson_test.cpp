#include <gtest/gtest.h>

#include <string>

#include "conch_testing/temp_dir.h"
#include "lua/rapidjson_module.h"
#include "lua/runtime.h"
#include "lua_test_support.h"

namespace luab {
namespace {

using testing::LuaGlobal;
using testing::RunLua;

class RapidJsonTest : public ::testing::Test {
 protected:
  RapidJsonTest() {
    runtime_.RegisterBuiltin("rapidjson", luaopen_rapidjson);
    RunLua(runtime_, "json = require('rapidjson')");
  }
  // encode(decode(text), {sort_keys = true}).
  std::string RoundTrip(const std::string& text) {
    lua_State* L = runtime_.State();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "input");
    RunLua(runtime_, "local v, err = json.decode(input) assert(err == nil, err) output = json.encode(v, {sort_keys = true})");
    return LuaGlobal(runtime_, "output");
  }
  Runtime runtime_;
};

TEST_F(RapidJsonTest, RoundTripsKeepValuesAndContainerKinds) {
  const char* texts[] = {
      "{}",  "[]",  "[[],{}]",  "null", "true", "0", "-12", "1.5", "9007199254740993", "\"a\\u0000b\"",
      "{\"a\":[1,2,{\"b\":null}],\"c\":\"\xc3\xa9\"}", "[null,null,3]", "{\"1\":\"x\",\"2\":\"y\"}",
  };
  for (const char* text : texts) EXPECT_EQ(RoundTrip(text), text);
}

TEST_F(RapidJsonTest, DecodeGivesLuaValues) {
  RunLua(runtime_, R"lua(
    local v = json.decode('{"i": 3, "f": 3.0, "big": 18446744073709551615, "n": null, "s": "\\u00e9", "a": [true, false]}')
    assert(math.type(v.i) == "integer" and math.type(v.f) == "float")
    assert(v.big == 18446744073709551615.0)
    assert(v.n == json.null and v.n ~= nil)
    assert(v.s == "\xc3\xa9")
    assert(v.a[1] == true and v.a[2] == false and #v.a == 2)
    assert(json.isobject(v) and json.isarray(v.a) and not json.isarray(v) and not json.isobject({}))
    assert(json.isarray(json.decode("[]")) and json.isobject(json.decode("{}")))
  )lua");
}

TEST_F(RapidJsonTest, EncodeOptionsAndMarks) {
  RunLua(runtime_, R"lua(
    assert(json.encode({}) == "{}")
    assert(json.encode({}, {empty_table_as_array = true}) == "[]")
    assert(json.encode(json.array()) == "[]")
    assert(json.encode(json.object({1, 2})) == '{"1":1,"2":2}')
    assert(json.encode(json.array({1, 2, nil, 4})) ~= nil)
    assert(json.encode({1, 2, 3}) == "[1,2,3]")
    assert(json.encode({[1] = "a", [3] = "c"}, {sort_keys = true}) == '{"1":"a","3":"c"}')
    assert(json.encode({b = 1, a = {d = 2, c = 3}}, {sort_keys = true}) == '{"a":{"c":3,"d":2},"b":1}')
    assert(json.encode({a = 1}, {pretty = true}) == '{\n    "a": 1\n}', json.encode({a = 1}, {pretty = true}))
    assert(json.encode(json.null) == "null" and json.encode(nil) == "null")
    assert(json.encode("quote\"\n") == '"quote\\"\\n"')
    assert(json.encode(1.25) == "1.25" and json.encode(-7) == "-7")
  )lua");
}

TEST_F(RapidJsonTest, InvalidJsonGivesNilAndAMessage) {
  const char* texts[] = {"", " ", "{", "[1,]", "nul", "1 2", "\"abc", "{\"a\" 1}", "[1]x", "\xff"};
  for (const char* text : texts) {
    lua_State* L = runtime_.State();
    lua_pushstring(L, text);
    lua_setglobal(L, "input");
    RunLua(runtime_, "value, message = json.decode(input)");
    EXPECT_EQ(LuaGlobal(runtime_, "value"), "nil") << text;
    EXPECT_NE(LuaGlobal(runtime_, "message").find("parse error at offset"), std::string::npos) << text;
  }
  RunLua(runtime_, R"lua(
    local v, err = json.decode(string.rep("[", 100000))
    assert(v == nil and err:find("nested too deep"), err)
    local ok, e = pcall(json.decode, 12)
    assert(not ok and e:find("bad argument #1 to 'rapidjson.decode'"), e)
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, CyclesAndUnsupportedValuesAreErrors) {
  RunLua(runtime_, R"lua(
    local function fails(value, needle)
      local ok, err = pcall(json.encode, value)
      assert(not ok and err:find(needle, 1, true), tostring(err))
    end
    local t = {} t.self = t
    fails(t, "contains itself")
    local a = {} a[1] = {a}
    fails(a, "contains itself")
    fails({f = print}, "function cannot be encoded")
    fails(0/0, "NaN or infinity")
    fails(math.huge, "NaN or infinity")
    fails({[true] = 1}, "key of type boolean")
    fails({[1.5] = 1}, "key of type number")
    fails(coroutine.create(print), "thread cannot be encoded")
    local deep = {} local cur = deep for i = 1, 2000 do cur[1] = {} cur = cur[1] end
    fails(deep, "nested too deep")
    -- the same table twice, not nested, is no cycle
    local shared = {1}
    assert(json.encode({shared, shared}) == "[[1],[1]]")
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, LoadAndDumpFiles) {
  conch_testing::TempDir dir;
  lua_State* L = runtime_.State();
  lua_pushstring(L, dir.Path().string().c_str());
  lua_setglobal(L, "dir");
  conch_testing::WriteFile(dir / "in.json", "{\"ver\": \"1.2.3\"}");
  RunLua(runtime_, R"lua(
    local v = json.load(dir .. "/in.json")
    assert(v.ver == "1.2.3")
    assert(json.dump({ver = v.ver, list = {1, 2}}, dir .. "/out.json", {sort_keys = true}) == true)
    local missing, err = json.load(dir .. "/nope.json")
    assert(missing == nil and err:find("cannot open"), err)
    local bad, why = json.dump({}, dir .. "/no/such/dir/x.json")
    assert(bad == nil and why:find("cannot write"), why)
  )lua");
  EXPECT_EQ(conch_testing::ReadFile(dir / "out.json"), "{\"list\":[1,2],\"ver\":\"1.2.3\"}");
}

}  // namespace
}  // namespace luab
