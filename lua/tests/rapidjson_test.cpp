/*
 * Runs scripts against a JSON module for Lua and checks what decode, encode, load and dump give
 * back. A test either asserts inside the script or passes text in through a Lua global and reads
 * another global from C++. The module is registered and required once per fixture, so the scripts
 * find it in the global json. Text that cannot be parsed comes back as nil plus a message, while
 * values that cannot be encoded raise an error, so the scripts check the first with two results
 * and the second with pcall.
 */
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

// GoogleTest builds a new fixture for each test, so globals such as input, output and json, and
// the marks put on tables, do not leak from one test into the next.
class RapidJsonTest : public ::testing::Test {
 protected:
  RapidJsonTest() {
    // Registration has to come before the require on the next line, which finds the module by this
    // name. Leaving the result in a global lets later chunks use it, since a local would end with
    // its chunk.
    runtime_.RegisterBuiltin("rapidjson", luaopen_rapidjson);
    RunLua(runtime_, "json = require('rapidjson')");
  }
  // encode(decode(text), {sort_keys = true}).
  std::string RoundTrip(const std::string& text) {
    // The text travels through a global instead of being pasted into the script, so it needs no
    // Lua escaping, and the explicit length keeps bytes after a NUL.
    lua_State* L = runtime_.State();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "input");
    // sort_keys is needed because Lua walks a table's keys in no fixed order. The assert looks at
    // err rather than v, since a decoded false would fail a plain assert(v).
    RunLua(runtime_, "local v, err = json.decode(input) assert(err == nil, err) output = json.encode(v, {sort_keys = true})");
    return LuaGlobal(runtime_, "output");
  }
  Runtime runtime_;
};

TEST_F(RapidJsonTest, RoundTripsKeepValuesAndContainerKinds) {
  // Each text must already be in the form encode writes: no spaces, sorted keys, non-ASCII
  // characters as raw UTF-8. "{}" and "[]" both become empty tables, so they differ afterwards
  // only if decode records the kind. 9007199254740993 is 2^53 + 1, which a double would turn into
  // 9007199254740992, so it must stay an integer throughout. The object with keys "1" and "2" must
  // not come back as an array.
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

// The lengths 32767, 32768 and 32769 sit on both sides of a power of two, and 70000 goes well past
// it. Counting the pairs shows lost keys, and comparing k with "k" .. v shows a value stored under
// the wrong key. In the deep case each of the 999 outer arrays holds 300 sevens and then the next
// array as element 301, so the walk stops at the innermost [7] with levels at 1000. Adding ",[]"
// there opens level 1001, which decode must refuse.
TEST_F(RapidJsonTest, LongAndNestedContainersKeepEveryElement) {
  // Short and long containers, past the point where decoding starts moving gathered elements
  // into their table before the container ends (tens of thousands of values waiting).
  RunLua(runtime_, R"lua(
    local function array_text(n, item)
      local parts = {}
      for i = 1, n do parts[i] = item(i) end
      return "[" .. table.concat(parts, ",") .. "]"
    end
    for _, n in ipairs({0, 1, 2, 17, 300, 32767, 32768, 32769, 70000}) do
      local a = assert(json.decode(array_text(n, tostring)))
      assert(json.isarray(a) and #a == n, n)
      for i = 1, n do assert(a[i] == i, n) end
      local parts = {}
      for i = 1, n do parts[i] = '"k' .. i .. '":' .. i end
      local o = assert(json.decode("{" .. table.concat(parts, ",") .. "}"))
      assert(json.isobject(o), n)
      local count = 0
      for k, v in pairs(o) do count = count + 1 assert(k == "k" .. v, k) end
      assert(count == n, n)
      -- containers of containers, each long enough to be moved in parts
      local nested = assert(json.decode(array_text(n < 300 and n or 300, function(i)
        return i % 2 == 0 and array_text(300, tostring) or '{"i":' .. i .. ',"l":' .. array_text(3, tostring) .. '}'
      end)))
      for i = 1, #nested do
        local v = nested[i]
        if i % 2 == 0 then assert(json.isarray(v) and #v == 300 and v[300] == 300, i)
        else assert(json.isobject(v) and v.i == i and json.isarray(v.l) and v.l[3] == 3, i) end
      end
    end
    -- a repeated key keeps its last value, also when the two are far apart
    local parts = {'"dup":"first"'}
    for i = 1, 40000 do parts[#parts + 1] = '"k' .. i .. '":' .. i end
    parts[#parts + 1] = '"dup":"last"'
    local o = json.decode("{" .. table.concat(parts, ",") .. "}")
    assert(o.dup == "last" and o.k40000 == 40000)
    assert(json.decode('{"a":1,"a":2,"a":3}').a == 3)
    -- the deepest nesting allowed, every level holding many values before the next
    local depth, open, close = 1000, {}, {}
    for level = 1, depth do
      open[level] = level < depth and ("[" .. string.rep("7,", 300)) or "[7"
      close[level] = "]"
    end
    local deep = assert(json.decode(table.concat(open) .. table.concat(close)))
    local cur, levels = deep, 1
    while #cur == 301 do assert(cur[300] == 7 and json.isarray(cur)) cur = cur[301] levels = levels + 1 end
    assert(levels == depth and cur[1] == 7, levels)
    local v, err = json.decode(table.concat(open) .. ",[]" .. table.concat(close))
    assert(v == nil and err:find("nested too deep"), err)
  )lua");
  // The scripts, including the decode that fails halfway, must leave nothing on the main stack;
  // anything left would pile up over a long run.
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, EscapedAndPlainStringsDecodeToTheirBytes) {
  struct Case {
    std::string json;
    std::string bytes;
  } cases[] = {
      {R"("plain text longer than sixteen bytes, to be scanned in blocks")",
       "plain text longer than sixteen bytes, to be scanned in blocks"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20ac\ud83d\ude00")", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"("nul\u0000inside")", std::string("nul\0inside", 10)},
      {R"("0123456789abcdef\n0123456789abcdef")", "0123456789abcdef\n0123456789abcdef"},
      {"\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9"},
      {R"("")", ""},
  };
  lua_State* L = runtime_.State();
  for (const auto& c : cases) {
    // The same string as a value, as a key, and after an escaped string, which moves the text
    // it is decoded from.
    std::string doc = "[" + c.json + ",{" + c.json + ":" + c.json + "},\"x\\ty\"," + c.json + "]";
    lua_pushlstring(L, doc.data(), doc.size());
    lua_setglobal(L, "input");
    // The script first compares the decoded copies with each other, so a single comparison in C++
    // then covers all of them. next(v[2]) fetches the object's only key. The and/or form also
    // works for the empty string, which counts as true in Lua.
    RunLua(runtime_, R"lua(
      local v = assert(json.decode(input))
      local key = next(v[2])
      output = (v[1] == key and key == v[2][key] and v[4] == v[1] and v[3] == "x\ty") and v[1] or "mismatch"
    )lua");
    EXPECT_EQ(LuaGlobal(runtime_, "output"), c.bytes) << c.json;
  }
  // Bytes after an embedded NUL are not white space.
  lua_pushlstring(L, "[1]\0", 4);
  // A length of 4 takes in the NUL written after "[1]"; a push that stops at the first NUL would
  // have handed over a valid document. The error must point at offset 3, the NUL itself.
  lua_setglobal(L, "input");
  RunLua(runtime_, "local v, err = json.decode(input) assert(v == nil and err:find('offset 3', 1, true), err)");
}

// Every round leaves three unreachable tables whose finalizers decode a second document of the
// same shape but with another word in it. If the inner decode disturbed the working state of the
// outer one, "else" would turn up among the "item" names, or a list would start with the wrong
// number. The decoding flag counts just the finalizers that ran within the outer decode, and the
// last assert fails if there were none, as the test would then have proved nothing.
TEST_F(RapidJsonTest, DecodeInsideAFinalizerRunDuringADecode) {
  // Collections run during a long decode, and with them finalizers, which may decode too.
  RunLua(runtime_, R"lua(
    local function doc(word)
      local parts = {}
      for i = 1, 20000 do parts[i] = '{"name":"' .. word .. ' ' .. i .. '","list":[' .. i .. ',2,3]}' end
      return "[" .. table.concat(parts, ",") .. "]"
    end
    local text, other = doc("item"), doc("else")
    local function check(v, word)
      assert(v and #v == 20000, word)
      for i = 1, #v do assert(v[i].name == word .. " " .. i and v[i].list[1] == i, word .. i) end
    end
    local decoding, inner = false, 0
    for round = 1, 3 do
      for i = 1, 3 do
        setmetatable({}, {__gc = function()
          if decoding then inner = inner + 1 end
          check(json.decode(other), "else")
        end})
      end
      decoding = true
      local v = json.decode(text)
      decoding = false
      check(v, "item")
    end
    collectgarbage()
    assert(inner > 0, inner)
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, EncodeOptionsAndMarks) {
  // An unmarked empty table is written as an object unless empty_table_as_array is set, whereas
  // json.array() gives "[]" without the option. A table with a gap, such as keys 1 and 3, is
  // written as an object with string keys, since an array would have to invent an element 2. The
  // array built with a nil inside is only required to encode to something.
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

TEST_F(RapidJsonTest, WholeFloatsInTheIntegerRangeAreWrittenAsIntegers) {
  // lua is an expression pasted into the script, json the exact text expected. In "-2.0^63" the
  // power binds tighter than the minus, giving the lowest 64-bit integer, which still fits. 2.0^63
  // is one more than the highest, 9223372036854775807, so it stays a float and gets ".0". Negative
  // zero loses its sign, because an integer has none.
  struct Case {
    const char* lua;
    const char* json;
  } cases[] = {
      {"1.99e3", "1990"},
      {"3.0", "3"},
      {"-0.0", "0"},
      {"-2.0^63", "-9223372036854775808"},
      {"2.0^62", "4611686018427387904"},
      {"2.0^63", "9223372036854776000.0"},  // just past the integer range
      {"1e20", "100000000000000000000.0"},
      {"1.5", "1.5"},
      {"-7.25", "-7.25"},
      {"{1.0, 2.5}", "[1,2.5]"},
  };
  for (const auto& c : cases) {
    RunLua(runtime_, std::string("output = json.encode(") + c.lua + ")");
    EXPECT_EQ(LuaGlobal(runtime_, "output"), c.json) << c.lua;
  }
  RunLua(runtime_, R"lua(
    -- written as a float, so it reads back as one
    local v = json.decode(json.encode(1e20))
    assert(math.type(v) == "float" and v == 1e20, tostring(v))
  )lua");
}

TEST_F(RapidJsonTest, MarkingKeepsATablesOwnMetatable) {
  // Marking writes __jsontype into a metatable the table already has, so its __index and
  // __tostring go on working. Once marked as an object, {1, 2} is written with the keys "1" and
  // "2" instead of as [1,2]. Were a re-mark written into a metatable shared by several tables,
  // every other array would turn into an object too; the last asserts make fresh arrays to rule
  // that out.
  RunLua(runtime_, R"lua(
    local mt = {__index = {kind = "point"}}
    local p = setmetatable({1, 2}, mt)
    assert(json.object(p) == p)
    assert(getmetatable(p) == mt and p.kind == "point" and mt.__jsontype == "object")
    assert(json.isobject(p) and json.encode(p) == '{"1":1,"2":2}', json.encode(p))

    local q = setmetatable({}, {__tostring = function() return "q" end})
    json.array(q)
    assert(tostring(q) == "q" and json.isarray(q) and json.encode(q) == "[]")

    -- a metatable that forbids writes through __newindex is still marked (raw write)
    local guarded = setmetatable({}, setmetatable({}, {__newindex = function() error("no writes") end}))
    json.array(guarded)
    assert(json.isarray(guarded))

    -- re-marking a table that carries a shared mark changes only that table
    local a = json.array()
    local decoded = json.decode("[1]")
    json.object(a)
    json.object(decoded)
    assert(json.isobject(a) and json.isobject(decoded))
    assert(json.isarray(json.array()) and json.isarray(json.decode("[]")))
    assert(json.encode(json.array()) == "[]" and json.encode(decoded) == '{"1":1}')
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, DecodeAndLoadSkipAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  // One complete mark at the very start is skipped and nothing else: a second mark, the first two
  // bytes alone, or a mark after the value must all fail, and a mark with nothing behind it is an
  // empty document. The literal "\xEF\xBB" "1" is split because a hex escape would otherwise take
  // the 1 as a further digit.
  struct Case {
    std::string text;
    std::string encoded;  // "nil" when decoding must fail
  } cases[] = {
      {bom + "{\"a\":1}", "{\"a\":1}"},
      {bom + " [true] ", "[true]"},
      {bom + "\"x\"", "\"x\""},
      {bom, "nil"},
      {bom + bom + "1", "nil"},
      {"\xEF\xBB" "1", "nil"},
      {"1" + bom, "nil"},
  };
  for (const auto& c : cases) {
    lua_State* L = runtime_.State();
    lua_pushlstring(L, c.text.data(), c.text.size());
    lua_setglobal(L, "input");
    RunLua(runtime_, "local v, err = json.decode(input) output = v == nil and 'nil' or json.encode(v) message = err");
    EXPECT_EQ(LuaGlobal(runtime_, "output"), c.encoded) << c.text;
  }
  // Offsets count from the start of the text as given.
  RunLua(runtime_, R"lua(
    local v, err = json.decode("\xEF\xBB\xBF[1,]")
    assert(v == nil and err:find("offset 6", 1, true), err)
  )lua");

  conch_testing::TempDir dir;
  // The file ends in a carriage return and line feed, so load has to accept white space after the
  // value as well as skip the mark before it.
  conch_testing::WriteFile(dir / "bom.json", bom + "{\"ver\": \"1.2.3\"}\r\n");
  lua_State* L = runtime_.State();
  lua_pushstring(L, (dir / "bom.json").string().c_str());
  lua_setglobal(L, "path");
  RunLua(runtime_, "local v, err = json.load(path) assert(v and v.ver == '1.2.3', err)");
}

TEST_F(RapidJsonTest, EncodeHonoursMaxDepth) {
  // nest(n) builds n tables, one inside the other. The innermost is written "{}" and each outer
  // one adds two brackets, so nest(1500) gives 1499 * 2 + 2 = 3000 characters. With the largest
  // integer as limit, 2000 levels pass and 2001 fail, which pins the ceiling. 3.0 is accepted as a
  // whole number, but the string "3" is not converted. dump raises on excess depth just as encode
  // does, though a file it cannot open gives nil and a message.
  RunLua(runtime_, R"lua(
    local function nest(levels)
      local top = {} local cur = top
      for i = 2, levels do cur[1] = {} cur = cur[1] end
      return top
    end
    local function fails(value, options, needle)
      local ok, err = pcall(json.encode, value, options)
      assert(not ok and err:find(needle, 1, true), tostring(err))
    end
    assert(json.encode({}, {max_depth = 1}) == "{}")
    assert(json.encode(5, {max_depth = 1}) == "5")
    assert(json.encode({a = 1, b = {}}, {max_depth = 2, sort_keys = true}) == '{"a":1,"b":{}}')
    fails({{}}, {max_depth = 1}, "nested too deep")
    fails({a = {b = {}}}, {max_depth = 2}, "nested too deep")
    assert(json.encode(nest(3), {max_depth = 3.0}) == "[[{}]]")
    -- past the default when asked for
    assert(#json.encode(nest(1500), {max_depth = 1500}) == 3000)
    fails(nest(1500), nil, "nested too deep")
    -- a huge limit is held to a ceiling that the C stack can take
    fails(nest(200000), {max_depth = math.maxinteger}, "nested too deep")
    fails(nest(2001), {max_depth = math.maxinteger}, "nested too deep")
    assert(#json.encode(nest(2000), {max_depth = math.maxinteger}) == 4000)
    local objects = {} local cur = objects
    for i = 2, 2000 do cur.k = {} cur = cur.k end
    assert(#json.encode(objects, {max_depth = 2000, sort_keys = true}) > 2000)
    for _, bad in ipairs({0, -1, 1.5, "3", true}) do
      fails({}, {max_depth = bad}, "positive whole max_depth")
    end
    local dumped, err = pcall(json.dump, {{}}, "unused.json", {max_depth = 1})
    assert(not dumped and err:find("nested too deep", 1, true), tostring(err))
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

TEST_F(RapidJsonTest, InvalidJsonGivesNilAndAMessage) {
  const char* texts[] = {"", " ", "{", "[1,]", "nul", "1 2", "\"abc", "{\"a\" 1}", "[1]x", "\xff"};
  for (const char* text : texts) {
    lua_State* L = runtime_.State();
    lua_pushstring(L, text);
    lua_setglobal(L, "input");
    RunLua(runtime_, "value, message = json.decode(input)");
    // LuaGlobal returns text, so a nil global reads as "nil". Both globals are assigned on every
    // pass, which keeps a result from an earlier text from being mistaken for this one.
    EXPECT_EQ(LuaGlobal(runtime_, "value"), "nil") << text;
    EXPECT_NE(LuaGlobal(runtime_, "message").find("parse error at offset"), std::string::npos) << text;
  }
  // Bad text is an expected outcome and gives nil plus a message, but a wrong argument type
  // raises, hence the pcall. The number 12 is refused even though Lua's own string functions would
  // convert it.
  RunLua(runtime_, R"lua(
    local v, err = json.decode(string.rep("[", 100000))
    assert(v == nil and err:find("nested too deep"), err)
    local ok, e = pcall(json.decode, 12)
    assert(not ok and e:find("bad argument #1 to 'rapidjson.decode'"), e)
  )lua");
  EXPECT_EQ(lua_gettop(runtime_.State()), 0);
}

// Joins copies of a whole string, which the std::string constructor does only for a single
// character. Zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(RapidJsonTest, ParseErrorsNameTheirOffsetAndCause) {
  // Offsets count bytes from zero. In the nested object case "[" is level 1 at offset 0 and each
  // piece is five bytes long, so the 1000th "{" opens level 1001 at 1 + 5 * 999 = 4996. A stray
  // "]", "," or ":" where the root should start counts as an empty document, while another wrong
  // character is an invalid value. Input cut short reports the offset of its end, as with "nul" at
  // 3.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "parse error at offset 0: The document is empty."},
      {"  ", "parse error at offset 2: The document is empty."},
      {"]", "parse error at offset 0: The document is empty."},
      {" ,1", "parse error at offset 1: The document is empty."},
      {":", "parse error at offset 0: The document is empty."},
      {"x", "parse error at offset 0: Invalid value."},
      {"-x", "parse error at offset 1: Invalid value."},
      {"nul", "parse error at offset 3: Invalid value."},
      {"[1,]", "parse error at offset 3: Invalid value."},
      {"[1 2]", "parse error at offset 3: Missing a comma or ']' after an array element."},
      {"{1:2}", "parse error at offset 1: Missing a name for object member."},
      {"{\"a\" 1}", "parse error at offset 5: Missing a colon after a name of object member."},
      {"{\"a\":1", "parse error at offset 6: Missing a comma or '}' after an object member."},
      {"[1] 2", "parse error at offset 4: The document root must not be followed by other values."},
      {std::string(1001, '['), "parse error at offset 1000: nested too deep"},
      {"[" + Repeat("{\"a\":", 1000), "parse error at offset 4996: nested too deep"},
      {"\xEF\xBB\xBF]", "parse error at offset 3: The document is empty."},
  };
  lua_State* L = runtime_.State();
  for (const auto& c : cases) {
    lua_pushlstring(L, c.text.data(), c.text.size());
    lua_setglobal(L, "input");
    RunLua(runtime_, "local v, err = json.decode(input) message = v == nil and err or 'decoded'");
    // A text that decodes by mistake leaves "decoded" in message and so fails here. Only its first
    // 20 bytes are printed, as some cases run to thousands.
    EXPECT_EQ(LuaGlobal(runtime_, "message"), c.message) << c.text.substr(0, 20);
  }
}

TEST_F(RapidJsonTest, CyclesAndUnsupportedValuesAreErrors) {
  // The cycles have to be reported as such and not merely hit the depth limit, so the needle is
  // "contains itself". One closes directly on its own table, the other through a list in between.
  // A table used twice side by side must still encode, so having been seen before is not enough to
  // count as a cycle. Keys that are neither strings nor whole numbers are refused.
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
  // File trouble is returned as nil plus a reason instead of being raised, for reading and writing
  // alike, so these calls need no pcall. dump returns true on success.
  RunLua(runtime_, R"lua(
    local v = json.load(dir .. "/in.json")
    assert(v.ver == "1.2.3")
    assert(json.dump({ver = v.ver, list = {1, 2}}, dir .. "/out.json", {sort_keys = true}) == true)
    local missing, err = json.load(dir .. "/nope.json")
    assert(missing == nil and err:find("cannot open"), err)
    local bad, why = json.dump({}, dir .. "/no/such/dir/x.json")
    assert(bad == nil and why:find("cannot write"), why)
  )lua");
  // Comparing the whole file shows that the keys are sorted and that no newline or other byte
  // follows the value.
  EXPECT_EQ(conch_testing::ReadFile(dir / "out.json"), "{\"list\":[1,2],\"ver\":\"1.2.3\"}");
}

}  // namespace
}  // namespace luab
