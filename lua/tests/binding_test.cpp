/*
 * Checks the Lua binding layer from script to C++ and back. BindTestClasses registers small C++
 * types under shell names, the fixture builds a Runtime from them beside a world on a manual
 * clock, and the tests run Lua chunks whose failed asserts come back through RunLua as test
 * failures. What a script leaves behind is then read from C++: static slots, object counts, the
 * captured log and the world. The slots and counts are static and outlive a single test, so the
 * fixture clears the slots and the ownership test compares counts with a starting value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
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

// On is 7 rather than 1, so a conversion that passed the position of a name instead of its value
// would show up.
enum class Mode : int32_t { Off = 0, On = 7 };

// A component hierarchy: Widget <- Button <- JButton.
class Widget : public engine::Component {
 public:
  std::string TypeName() const override { return "Widget"; }
  int32_t clicks = 0;
  std::string label = "w";
  // Bound as a method below; the exposure test black-lists it and expects w.Secret to read as nil
  // while clicks stays readable.
  std::string Secret() const { return "hidden"; }
};
class Button : public Widget {
 public:
  std::string TypeName() const override { return "Button"; }
  void Press(int32_t times) { clicks += times; }
  std::function<void(std::string)> onClickHanlder;
  void Fire(const std::string& text) {
    // Calling an empty std::function throws, so a button without a handler has to be tested for.
    if (onClickHanlder) onClickHanlder(text);
  }
};
class JButton : public Button {
 public:
  std::string TypeName() const override { return "JButton"; }
  float scale = 1;
};

// A plain class owned by its userdata.
struct Counter {
  // Number of living Counters. Every constructor raises it, the copy constructor included, and as
  // declaring that one suppresses the implicit move constructor, a moved Counter is counted too.
  static inline int alive = 0;
  Counter() { ++alive; }
  explicit Counter(int32_t start) : value(start) { ++alive; }
  Counter(const Counter& other) : value(other.value) { ++alive; }
  ~Counter() { --alive; }
  int32_t value = 0;
  // The (int, list, string) shape of the transport's sendSocket.
  std::string Send(int32_t proto, std::vector<int32_t> flags, std::string body) {
    std::string out = std::to_string(proto) + ":";
    // Each flag is followed by a comma, the last one too, so Send(1, {0, 0, 0, 1}, "hi") gives
    // "1:0,0,0,1,hi".
    for (int32_t f : flags) out += std::to_string(f) + ",";
    return out + body;
  }
};

// Plain hierarchies for member lookup: Shape <- Square has no properties anywhere; in
// Base <- Mid <- Leaf a name is a method at one level and a property at another.
struct Shape {
  std::string Kind() const { return "shape"; }
  int32_t Sides() const { return 0; }
};
struct Square : Shape {
  // Hides Shape::Sides without overriding it, as neither is virtual. Which number a script gets, 4
  // or 0, therefore depends on the class where the lookup finds the method.
  int32_t Sides() const { return 4; }
};
struct Base {
  std::string Who() const { return "base method"; }
};
// Empty in C++: the Who and Over that scripts see at this level exist only as lambdas in
// BindTestClasses.
struct Mid : Base {};
struct Leaf : Mid {};

// Callback slots of every shape the shell takes.
struct Slots {
  static inline std::function<void()> none;
  static inline std::function<void(std::string)> text;
  static inline std::function<void(int32_t)> number;
  static inline std::function<void(float)> delta;
  static inline std::function<void(engine::Ref<Widget>)> clip;
  static inline std::function<void(std::string, std::string, std::string, std::string)> four;
  static inline std::function<void(int32_t, std::vector<int32_t>, std::string)> receive;
  static inline std::function<double(double, double)> binary;
  // Drops the references these statics hold to script functions, which would otherwise carry over
  // from one test to the next.
  static void Clear() {
    none = nullptr;
    text = nullptr;
    number = nullptr;
    delta = nullptr;
    clip = nullptr;
    four = nullptr;
    receive = nullptr;
    binary = nullptr;
  }
};

// The lambda bound as Echo.Dispose captures nothing and reaches its runtime through this pointer,
// so a test must set it before a script calls that function.
Runtime* disposing_runtime = nullptr;

// Given to a Runtime through its options, by the fixture and by the exposure test. The path
// decides where scripts find a class, while error messages use its last part, as in
// 'Button.Press'.
void BindTestClasses(Binder& b) {
  b.Class<Widget, engine::Component>("shell.Widget")
      .Field("clicks", &Widget::clicks)
      .Field("label", &Widget::label)
      .Method("Secret", &Widget::Secret);
  b.Class<Button, Widget>("shell.Button").Method("Press", &Button::Press).Method("Fire", &Button::Fire)
      .Field("onClickHanlder", &Button::onClickHanlder);
  b.Class<JButton, Button>("shell.ui.JButton").Field("scale", &JButton::scale);
  // Both constructors become overloads of shell.Counter.new: new() gives value 0, new(5) gives 5,
  // and new("x") matches neither.
  b.Class<Counter>("shell.Counter")
      .Constructor<>()
      .Constructor<int32_t>()
      .Field("value", &Counter::value)
      .Method("Send", &Counter::Send)
      .Method("Copy", [](Counter& c) { return c; })
      .Static("Shared", [] {
        // Created on the first call and kept by this static until the program ends, so a full
        // collection in Lua does not bring its count down.
        static auto shared = std::make_shared<Counter>(42);
        return shared;
      });
  b.Class<Shape>("shell.Shape").Constructor<>().Method("Kind", &Shape::Kind).Method("Sides", &Shape::Sides);
  b.Class<Square, Shape>("shell.Square").Constructor<>().Method("Sides", &Square::Sides);
  // Base has Who as a method and Over as a property, and Mid declares the same names the other way
  // round, so hiding is tested in both directions.
  b.Class<Base>("shell.Base")
      .Constructor<>()
      .Method("Who", &Base::Who)
      .Property("Over", [](Base&) { return std::string("base property"); });
  b.Class<Mid, Base>("shell.Mid")
      .Property("Who", [](Mid&) { return std::string("mid property"); })
      .Method("Over", [](Mid&) { return std::string("mid method"); });
  b.Class<Leaf, Mid>("shell.Leaf").Constructor<>().Method("Own", [](Leaf&) { return std::string("leaf method"); });
  // Most of these return their argument, which exercises the conversion into C++ and the one back.
  // Len reports the size on the C++ side instead, so a string cut at an embedded zero would show,
  // and Maybe turns a missing value into -1.
  b.Static("shell.Echo")
      .Static("Int32", [](int32_t v) { return v; })
      .Static("Int64", [](int64_t v) { return v; })
      .Static("UInt8", [](uint8_t v) { return v; })
      .Static("Float", [](float v) { return v; })
      .Static("Bool", [](bool v) { return v; })
      .Static("Str", [](std::string v) { return v; })
      .Static("Len", [](std::string v) { return static_cast<int32_t>(v.size()); })
      .Static("Bytes", [](std::vector<uint8_t> v) { return v; })
      .Static("List", [](std::vector<int32_t> v) { return v; })
      .Static("Nested", [](std::vector<std::vector<std::string>> v) { return static_cast<int32_t>(v.size()); })
      .Static("Mode", [](Mode m) { return m; })
      .Static("Maybe", [](std::optional<int32_t> v) { return v.value_or(-1); })
      .Static("Throw", [](std::string what) -> int32_t { throw std::runtime_error(what); })
      .Static("Dispose", [] { disposing_runtime->Dispose(); });
  b.Enum<Mode>("shell.Mode", {{"Off", Mode::Off}, {"On", Mode::On}});
  b.Static("shell.Slots")
      .StaticField("none", &Slots::none)
      .StaticField("text", &Slots::text)
      .StaticField("number", &Slots::number)
      .StaticField("delta", &Slots::delta)
      .StaticField("clip", &Slots::clip)
      .StaticField("four", &Slots::four)
      .StaticField("receive", &Slots::receive)
      .StaticField("binary", &Slots::binary);
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override { Slots::Clear(); }
  // Runs before the fixture's members are destroyed, so the callbacks are released while runtime_
  // still exists.
  void TearDown() override { Slots::Clear(); }
  // The clock moves first and the tick then sees the new time. No time passes otherwise, so steps
  // of 0.5 and 0.25 give a time of exactly 0.75.
  void Step(double seconds = 0.1) {
    clock_->Advance(seconds);
    world_.Tick();
  }
  // An empty stack shows that the bindings and callbacks used so far popped all they pushed.
  void ExpectBalanced() { EXPECT_EQ(lua_gettop(runtime_->State()), 0); }

  engine::ScopedLogCapture log_;
  // Members are built in this order and destroyed in reverse: the clock has to exist before the
  // world that takes it, and the runtime goes before the world does.
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
  std::unique_ptr<Runtime> runtime_ = std::make_unique<Runtime>(RuntimeOptions{{}, {BindTestClasses}});
};

// Covers the edges of each conversion. 2147483648 is one past the int32 range and refused, as are
// 256 and -1 for uint8; 3.0 passes as 3 because it has no fraction, while 3.5 fails.
TEST_F(BindingTest, ConversionsAcceptTheirTypesAndRefuseOthers) {
  struct Case {
    const char* expr;
    // A string_view with an explicit length, because some results contain zero bytes that would
    // end a C string early.
    std::string_view result;  // tostring of the result, or the start of the error
  };
  const Case cases[] = {
      {"shell.Echo.Int32(5)", "5"},
      {"shell.Echo.Int32(-2147483648)", "-2147483648"},
      {"shell.Echo.Int32(2147483648)", "error: bad argument #1 to 'Echo.Int32' (int32 expected, got number)"},
      {"shell.Echo.Int32(3.0)", "3"},
      {"shell.Echo.Int32(3.5)", "error: bad argument #1"},
      {"shell.Echo.Int32('12')", "12"},
      {"shell.Echo.Int32({})", "error: bad argument #1 to 'Echo.Int32' (int32 expected, got table)"},
      {"shell.Echo.Int64(2^53 // 1)", "9007199254740992"},
      {"shell.Echo.UInt8(255)", "255"},
      {"shell.Echo.UInt8(256)", "error: bad argument"},
      {"shell.Echo.UInt8(-1)", "error: bad argument"},
      {"shell.Echo.Float(1.5)", "1.5"},
      {"shell.Echo.Bool(true)", "true"},
      {"shell.Echo.Bool(nil)", "false"},
      {"shell.Echo.Bool(1)", "error: bad argument #1 to 'Echo.Bool' (bool expected, got number)"},
      {"shell.Echo.Str('a\\0b')", std::string_view("a\0b", 3)},
      {"shell.Echo.Len('a\\0b')", "3"},
      {"shell.Echo.Str(12)", "12"},
      {"shell.Echo.Bytes('\\255\\0\\1')", std::string_view("\xff\0\x01", 3)},
      {"table.concat(shell.Echo.List({3, 1, 2}), ',')", "3,1,2"},
      {"#shell.Echo.List({})", "0"},
      {"shell.Echo.List({1, 'x'})", "error: bad argument #1 to 'Echo.List' (list<int32> expected"},
      {"shell.Echo.Nested({{'a'}, {}})", "2"},
      {"shell.Echo.Mode(shell.Mode.On)", "7"},
      {"shell.Mode.Off", "0"},
      {"shell.Echo.Maybe()", "-1"},
      {"shell.Echo.Maybe(4)", "4"},
      {"shell.Echo.Throw('boom')", "error: Echo.Throw: boom"},
      {"shell.Echo.Nope", "nil"},
  };
  for (const auto& c : cases) {
    // The pcall sits inside the chunk, so an expected error becomes a string in the global result
    // instead of failing RunLua. tostring never yields a false value, so the and/or choice holds
    // even when r is false or nil.
    std::string code = std::string("local ok, r = pcall(function() return ") + c.expr +
                       " end) result = ok and tostring(r) or ('error: ' .. tostring(r))";
    RunLua(*runtime_, code);
    std::string expected(c.result);
    std::string got = LuaGlobal(*runtime_, "result");
    // Only the start of an error is compared. This works because Fail pushes its message without a
    // chunk position in front, so the text follows "error: " directly.
    if (expected.starts_with("error:"))
      EXPECT_TRUE(got.starts_with(expected)) << c.expr << " gave " << got;
    else
      EXPECT_EQ(got, expected) << c.expr;
  }
  ExpectBalanced();
}

// A JButton must reach members of its own class and of every base up to engine.Object. Reading an
// unknown member gives nil, but writing one raises, and so does writing the read-only node.
// Passing a node as the receiver of Press must fail on its type.
TEST_F(BindingTest, InstanceLookupFallsBackThroughBaseClasses) {
  RunLua(*runtime_, R"lua(
    local node = engine.Node.new("ui")
    local b = node:AddComponent(shell.ui.JButton)
    b:Press(2)                          -- Button
    b:Press(3)
    assert(b.clicks == 5, b.clicks)     -- Widget field
    b.label = "ok"
    assert(b.label == "ok")
    assert(b.scale == 1.0)              -- JButton field
    assert(b.enabled == true)           -- engine.Component property
    b.enabled = false
    assert(not b.enabled)
    assert(b.node == node)              -- the same handle for the same node
    assert(rawequal(b.node, node))
    assert(b.name == "ui")              -- engine.Object property
    assert(node:GetComponent("JButton") == b)
    assert(node:GetComponent(shell.Widget) == b)
    assert(node:GetComponent("Nothing") == nil)
    assert(b.nothing == nil)
    local ok, err = pcall(function() b.nothing = 1 end)
    assert(not ok and err:find("no writable member 'nothing'"), err)
    ok, err = pcall(function() b.node = node end)
    assert(not ok and err:find("read%-only"), err)
    ok, err = pcall(b.Press, node, 1)
    assert(not ok and err:find("needs a shell.Button before the colon"), err)
  )lua");
  ExpectBalanced();
}

// The nearest class that declares a name wins, whatever kind of member it is. Keys that are not
// strings, such as sq[1] and sq[true], read as nil.
TEST_F(BindingTest, MembersResolveNearestClassFirstWhetherMethodOrProperty) {
  RunLua(*runtime_, R"lua(
    local sq, leaf, base = shell.Square.new(), shell.Leaf.new(), shell.Base.new()
    local cases = {
      {sq:Sides(), 4}, {sq:Kind(), "shape"}, {shell.Shape.new():Sides(), 0},
      {sq.nothing, nil}, {sq[1], nil}, {sq[true], nil},
      {leaf.Who, "mid property"},      -- a derived property hides the base's method
      {leaf:Over(), "mid method"},     -- a derived method hides the base's property
      {leaf:Own(), "leaf method"},
      {base:Who(), "base method"}, {base.Over, "base property"},
      {leaf.nothing, nil}, {leaf[1], nil},
    }
    for i, c in ipairs(cases) do assert(c[1] == c[2], "case " .. i .. ": " .. tostring(c[1])) end
    local ok, err = pcall(sq.Sides, leaf)
    assert(not ok and err:find("needs a shell.Square before the colon"), err)
  )lua");
  // Members added once the runtime is running are found too, methods and properties alike.
  lua_State* L = runtime_->State();
  // Goes past the Binder to add members to Shape after scripts have already used Square, which
  // must find them through its base.
  detail::Registry& registry = detail::GetRegistry(L);
  detail::ClassInfo& shape = *registry.FindPath("shell.Shape");
  registry.AddMethod(shape, "Late", MakeCandidate<Shape>(L, "Shape.Late", [](Shape&) { return 7; }));
  RunLua(*runtime_, "assert(shell.Square.new():Late() == 7)");
  // Until now this hierarchy had methods only. The script after this reads the first property and
  // the older methods together, since adding area must not disturb them.
  registry.AddProperty(shape, "area", false, MakeCandidate<Shape>(L, "Shape.area", [](Shape&) { return 9; }),
                       std::nullopt);
  RunLua(*runtime_, R"lua(
    local sq = shell.Square.new()
    assert(sq.area == 9 and sq:Sides() == 4 and sq:Late() == 7 and sq.nothing == nil)
  )lua");
  ExpectBalanced();
}

// node and comp are globals so that the second chunk still holds the same handles after the
// objects are gone. Reading node.name then raises, yet the handle itself prints as "null" and
// counts as null; an ordinary table does not.
TEST_F(BindingTest, DestroyedObjectStaysAValueThatReadsAsNull) {
  RunLua(*runtime_, R"lua(
    node = engine.Node.new("doomed")
    comp = node:AddComponent(shell.Button)
    assert(not shell.ObjectExtention.IsNull(node))
    engine.Node.Destroy(node)
  )lua");
  Step();  // destruction happens at the end of the frame
  RunLua(*runtime_, R"lua(
    assert(shell.ObjectExtention.IsNull(node))
    assert(shell.ObjectExtention.IsNull(comp))
    assert(shell.ObjectExtention.IsNull(nil))
    assert(not shell.ObjectExtention.IsNull({}))
    assert(tostring(node) == "null")
    assert(engine.Node.Find("doomed") == nil)
    local ok, err = pcall(function() return node.name end)
    assert(not ok and err:find("destroyed"), err)
    ok, err = pcall(function() comp:Press(1) end)
    assert(not ok and err:find("'Button.Press' called on a destroyed object"), err)
    -- a collector run twice over the same handle is harmless
    local gc = getmetatable(comp).__gc
    gc(comp) gc(comp)
    assert(shell.ObjectExtention.IsNull(comp))
    assert(comp.clicks == nil)
  )lua");
  runtime_->FullGc();
  ExpectBalanced();
}

TEST_F(BindingTest, PlainObjectsAreOwnedByTheirUserdata) {
  // Later counts are taken relative to this one, so Counters that already exist do not matter.
  int before = Counter::alive;
  RunLua(*runtime_, R"lua(
    local c = shell.Counter.new(5)
    assert(c.value == 5)
    c.value = 6
    local copy = c:Copy()
    copy.value = 1
    assert(c.value == 6 and copy.value == 1)
    assert(shell.Counter.new().value == 0)
    assert(c:Send(1, {0, 0, 0, 1}, "hi") == "1:0,0,0,1,hi")
    assert(rawequal(shell.Counter.Shared(), shell.Counter.Shared()))
    keep = shell.Counter.new(9)
    local ok, err = pcall(shell.Counter.new, "x")
    assert(not ok and err:find("no overload of 'Counter.new' takes %(string%)"), err)
  )lua");
  // The locals c and copy and the unnamed Counter are unreachable once the chunk has returned, but
  // their destructors run only when Lua collects the userdata.
  runtime_->FullGc();
  EXPECT_EQ(Counter::alive, before + 2);  // `keep` and the shared one
  RunLua(*runtime_, "keep = nil");
  runtime_->FullGc();
  EXPECT_EQ(Counter::alive, before + 1);
  ExpectBalanced();
}

// Scripts fill each slot, C++ calls them, and the joined log shows what arrived. An int32 comes as
// a Lua integer, and a vector as a table counted from 1, so {1, 0, 0, 9} gives flags[1] = 1 and
// flags[4] = 9.
TEST_F(BindingTest, ScriptFunctionsBecomeCallbacksOfEveryShape) {
  RunLua(*runtime_, R"lua(
    calls = {}
    local function note(...) calls[#calls + 1] = table.concat({...}, "|") end
    shell.Slots.none = function() note("none") end
    shell.Slots.text = function(s) note("text", s) end
    shell.Slots.number = function(n) note("number", math.type(n), n) end
    shell.Slots.delta = function(dt) note("delta", dt) end
    shell.Slots.clip = function(w) note("clip", w.label) end
    shell.Slots.four = function(a, b, c, d) note(a, b, c, d) end
    shell.Slots.receive = function(proto, flags, body) note("recv", proto, #flags, flags[1], flags[4], body) end
    shell.Slots.binary = function(a, b) return a * b end
  )lua");
  engine::Node* node = engine::Node::Create(world_, "n");
  auto* widget = node->AddComponent<Widget>();
  widget->label = "beep";
  Slots::none();
  Slots::text("hello");
  Slots::number(-7);
  // 0.25 has an exact float value, so it prints as 0.25 after widening to a Lua number.
  Slots::delta(0.25f);
  Slots::clip(engine::Ref<Widget>(widget));
  Slots::four("a", "b", "c", "d");
  Slots::receive(1001, {1, 0, 0, 9}, "{\"x\":1}");
  EXPECT_EQ(Slots::binary(3, 4), 12);
  RunLua(*runtime_, R"lua(
    assert(table.concat(calls, ";") ==
      "none;text|hello;number|integer|-7;delta|0.25;clip|beep;a|b|c|d;recv|1001|4|1|9|{\"x\":1}", table.concat(calls, ";"))
    -- the stored function comes back as itself; nil empties the slot
    local f = function() end
    shell.Slots.none = f
    assert(shell.Slots.none == f)
    shell.Slots.none = nil
    assert(shell.Slots.none == nil)
  )lua");
  EXPECT_FALSE(Slots::none);
  ExpectBalanced();
}

// A failing callback must return to its C++ caller as if nothing had happened. One with a void
// result just ends; one that gives back the wrong type yields 0, and both leave a log entry.
TEST_F(BindingTest, ErrorInCallbackIsLoggedWithTracebackAndDoesNotUnwind) {
  RunLua(*runtime_, R"lua(
    local function inner() error("scheduler broke") end
    shell.Slots.delta = function(dt) inner() end
    shell.Slots.binary = function() return "not a number" end
  )lua");
  Slots::delta(0.1f);
  EXPECT_EQ(Slots::binary(1, 2), 0);
  auto entries = log_.Sink().Entries();
  // Stops the test here if an entry is missing, since the lines below index the first two. They
  // come in call order: delta, then binary.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, engine::LogLevel::Exception);
  EXPECT_NE(entries[0].message.find("test:2: scheduler broke"), std::string::npos) << entries[0].message;
  EXPECT_NE(entries[0].message.find("stack traceback:"), std::string::npos);
  EXPECT_NE(entries[0].message.find("in upvalue 'inner'"), std::string::npos) << entries[0].message;
  EXPECT_NE(entries[1].message.find("result is a string, expected double"), std::string::npos);
  ExpectBalanced();
}

// Here the callback sits in an instance field instead of a static slot, and Lua code sets it off
// itself through Fire, so Lua calls C++, which calls Lua again.
TEST_F(BindingTest, ButtonHandlerFieldCallsIntoScript) {
  RunLua(*runtime_, R"lua(
    local b = engine.Node.new("b"):AddComponent(shell.Button)
    b.onClickHanlder = function(s) clicked = s end
    b:Fire("go")
  )lua");
  EXPECT_EQ(LuaGlobal(*runtime_, "clicked"), "go");
}

// A copy of a callback may live longer than the runtime that made it. After Dispose, calling it
// does nothing and dropping it is harmless, a second Dispose is allowed, and DoString reports
// failure.
TEST_F(BindingTest, CallbacksAndReferencesOutliveTheRuntimeAsNoOps) {
  RunLua(*runtime_, "shell.Slots.text = function(s) error('must not run') end");
  std::function<void(std::string)> kept = Slots::text;
  runtime_->Dispose();
  runtime_->Dispose();
  kept("after");  // no call, no crash
  Slots::text = nullptr;
  kept = nullptr;  // releasing after dispose
  EXPECT_FALSE(runtime_->DoString("x = 1").Ok());
  runtime_->Tick();
  EXPECT_FALSE(log_.Sink().Contains("must not run"));
}

TEST_F(BindingTest, DisposeFromInsideAScriptWaitsUntilTheScriptReturns) {
  disposing_runtime = runtime_.get();
  // Dispose is called with Lua frames still on the stack. RunLua demands a clean finish, so the
  // assignment after the call must still run.
  RunLua(*runtime_, "shell.Echo.Dispose() after = 1");
  EXPECT_TRUE(runtime_->Disposed());
  // Reset so that the global does not point at a runtime the fixture is about to destroy.
  disposing_runtime = nullptr;
}

// Two steps come first so the script can check time 0.75, last delta 0.25 and frame count 2.
// root:Find takes a path from its direct children, so "leaf" alone finds nothing, and an inactive
// root is hidden from Node.Find.
TEST_F(BindingTest, EngineNodeTimeAndApplication) {
  Step(0.5);
  Step(0.25);
  RunLua(*runtime_, R"lua(
    local root = engine.Node.new("root")
    local child = engine.Node.new("child", root)
    local leaf = engine.Node.new("leaf", child)
    assert(root:Find("child/leaf") == leaf)
    assert(root:Find("leaf") == nil)
    assert(engine.Node.Find("root") == root)
    assert(child.parent == root and root.childCount == 1 and root:GetChild(0) == child)
    root.active = false
    assert(engine.Node.Find("root") == nil and not leaf.activeInHierarchy)
    root.active = true
    local p = engine.Vec3.new(1, 2, 3)
    leaf.localPosition = p
    assert(leaf.localPosition.y == 2)
    assert(engine.Vec3.new().x == 0)
    assert(engine.Time.time == 0.75, engine.Time.time)
    assert(engine.Time.deltaTime == 0.25)
    assert(engine.Time.frameCount == 2)
    engine.Time.timeScale = 2
    print("hello", 1, nil, true)
    engine.Log.Warning("careful")
    engine.Application.Quit(3)
  )lua");
  EXPECT_TRUE(log_.Sink().Contains("hello\t1\tnil\ttrue"));
  EXPECT_TRUE(log_.Sink().Contains("careful"));
  EXPECT_TRUE(world_.QuitRequested());
  EXPECT_EQ(world_.ExitCode(), 3);
  // The script set timeScale to 2, so a step of 0.5 gives a delta of 1.0. The world still ticks
  // after Quit, which only recorded the request and its exit code.
  Step(0.5);
  EXPECT_DOUBLE_EQ(world_.Time().delta_time, 1.0);
  ExpectBalanced();
}

// The limit is inclusive: a file of 20 bytes fails with a limit of 19 and leaves no bytes, but
// passes with 20. Zero and negative limits are refused and leave the old value, and nothing can
// change it after Send.
TEST(BindingWebRequestTest, BodyLimitIsSetFromLua) {
  conch_testing::TempDir package;
  conch_testing::WriteFile(package / "twenty.bin", std::string(20, 'b'));
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world{engine::WorldOptions{clock, package / "data", package.Path()}};
  Runtime runtime{RuntimeOptions{}};
  RunLua(runtime, R"lua(
    local function fetch(limit)
      local r = engine.WebRequest.Get("file://twenty.bin")
      assert(r.bodyLimit == 16 * 1024 * 1024)
      assert(not r:SetBodyLimit(0) and not r:SetBodyLimit(-5) and r.bodyLimit == 16 * 1024 * 1024)
      assert(r:SetBodyLimit(limit) and r.bodyLimit == limit)
      r:Send()
      r:WaitUntilDone()
      assert(not r:SetBodyLimit(1), "frozen once sent")
      return r
    end
    local over = fetch(19)
    assert(over.error:find("over the limit of 19 bytes", 1, true), over.error)
    assert(over.bytes == "")
    local fits = fetch(20)
    assert(fits.error == "" and #fits.bytes == 20, fits.error)
  )lua");
}

TEST(BindingExposureTest, ExposureListAndBlackListSteerRegistration) {
  RuntimeOptions options;
  // With this list, engine types left off it, such as engine.Time, do not appear in Lua. The shell
  // classes come in through bindings and show up without being listed.
  options.exposure.exposed_types = {"engine.Object", "engine.Node", "engine.Component"};
  // An entry of class and member removes the member; a third part limits it to the overload with
  // those parameter types. Echo.Int32 does take an int32 and goes, while Echo.Str takes a string,
  // so its entry matches nothing.
  options.exposure.black_list = {{"shell.Widget", "Secret"}, {"shell.Echo", "Int32", "int32"}, {"shell.Echo", "Str", "int32"}};
  options.bindings = {BindTestClasses};
  engine::World world;
  Runtime runtime(options);
  RunLua(runtime, R"lua(
    assert(engine.Node ~= nil and engine.Time == nil and engine.Log == nil)
    assert(shell.Echo.Int32 == nil)        -- its only overload is listed
    assert(shell.Echo.Str ~= nil)          -- listed with other parameter types
    local w = engine.Node.new("n"):AddComponent(shell.Widget)
    assert(w.Secret == nil and w.clicks == 0)
  )lua");
}

}  // namespace
}  // namespace luab
