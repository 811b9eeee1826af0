// shell.Util's UI statics and the toolkit classes as scripts use them, in a real runtime.

#include <gtest/gtest.h>

#include <string>

#include "engine/io/reachability.h"
#include "lua/runtime.h"
#include "shell/script_host/lua_manager.h"
#include "ui_fixture.h"

namespace shell {
namespace {

// Runs scripts on top of the canvas world and input of the base fixture.
class UtilUiLuaTest : public testing::UiFixture {
 protected:
  // The audio function is static and would outlive the test. This body runs before the members are
  // destroyed, so the script function is let go while its Lua state still exists.
  ~UtilUiLuaTest() override { LuaManager::playAudioFunc = nullptr; }
  void Run(const std::string& code) {
    luab::Status status = runtime_.DoString(code, "=test");
    ASSERT_TRUE(status.Ok()) << status.Message();
  }
  // Reads a result left by a script, turning any type into text, and copies it before the stack is
  // popped.
  std::string Global(const char* name) {
    lua_State* L = runtime_.State();
    lua_getglobal(L, name);
    size_t size = 0;
    const char* s = luaL_tolstring(L, -1, &size);
    std::string text(s, size);
    lua_pop(L, 2);
    return text;
  }
  luab::Runtime runtime_;
};

// Builds the canvas content in Lua: a 200 x 200 node "L" at (100, 100) and a node "O" beside it.
const char* const kScene = R"(
  local roots = assert(engine.SceneLoader.LoadString([[{"nodes": [
    {"name": "L", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [100, 100], "sizeDelta": [200, 200]},
     "components": [{"type": "Image"}]},
    {"name": "O", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [500, 100], "sizeDelta": [100, 100]},
     "components": [{"type": "Image"}]}]}]], engine.Node.Find("Canvas")))
  L, O = roots[1], roots[2]
  function describe(...)
    local out = {}
    for i = 1, select('#', ...) do
      local v = select(i, ...)
      local ok_axis, axis = pcall(function() return v.moveVector end)
      local ok_ptr, ptr = pcall(function() return v.pressPosition end)
      if v == L then out[#out + 1] = "go"
      elseif ok_axis and axis then out[#out + 1] = "axis"
      elseif ok_ptr and ptr then out[#out + 1] = "ptr"
      else out[#out + 1] = tostring(v) end
    end
    return table.concat(out, ",")
  end
)";

TEST_F(UtilUiLuaTest, AddClickTypeTableDrivenByRealInput) {
  Run(kScene);
  // Each handler records the shape of its arguments under its own event name. describe, from the
  // scene script, tells them apart by probing fields inside pcall, since reading an unknown field
  // may raise: the node L gives "go", a moveVector "axis" and a pressPosition "ptr". Later events
  // overwrite earlier ones, so the table shows what arrived and not how often.
  Run(R"(
    seen = {}
    for _, t in ipairs({"Down", "Up", "Enter", "Exit", "Select", "Deselect", "UpdateSelect",
                        "BeginDrag", "Drag", "EndDrag", "Drop", "Move"}) do
      shell.Util.AddClick(L, function(...) seen[t] = describe(...) end, t)
    end
    -- "Hover" falls back to the click slot; a second "Click" replaces it.
    shell.Util.AddClick(L, function(...) seen.Hover = describe(...) end, "Hover")
  )");
  engine::Node* l = engine::Node::FindActive(world_, "L");
  engine::Vec2 c = Centre(l);
  // This tick brings the pointer onto L and presses there.
  input_.PointerMove(c);
  input_.PointerDown(c);
  Step();
  // Moving 30 units with the button down starts a drag but stays inside L, which spans 100 to 300,
  // so the release also counts as a drop on L. The right key gives the move event, and the click
  // fills the slot that "Hover" shares.
  input_.PointerMove({c.x + 30, c.y});
  input_.PointerUp({c.x + 30, c.y});
  input_.Key("right");
  input_.Click(c);
  Step();
  // (550, 150) is the centre of O. Leaving L gives the exit event, and clicking elsewhere takes
  // the selection from it.
  input_.PointerMove({550, 150});
  input_.Click({550, 150});
  Step();
  // pairs has no fixed order, so the entries are sorted before they are compared.
  Run(R"(
    local names = {}
    for k, v in pairs(seen) do names[#names + 1] = k .. "=" .. v end
    table.sort(names)
    result = table.concat(names, " ")
  )");
  // Three shapes occur: node and pointer data, pointer data alone for the drag family, and node
  // alone for the selection events. Move passes the axis data without a node.
  EXPECT_EQ(Global("result"),
            "BeginDrag=ptr Deselect=go Down=go,ptr Drag=ptr Drop=ptr EndDrag=ptr Enter=go,ptr Exit=go,ptr "
            "Hover=go,ptr Move=axis Select=go Up=go,ptr UpdateSelect=go");

  struct Case {
    const char* type;  // Lua expression
    const char* reached;
  };
  // Each row replaces the click slot; the click reaches only the latest one.
  const Case cases[] = {{"nil", "nil"}, {"'Click'", "Click"}, {"'click'", "click"}, {"'Hover'", "Hover"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.type);
    // The row's Lua expression is pasted in twice, as the label the handler writes and as the type
    // argument. clicked is a global, so a handler left over from an earlier row would add its own
    // label to the new table and fail the comparison.
    Run(std::string("clicked = {} shell.Util.AddClick(L, function(go, e) clicked[#clicked + 1] = ") +
        "tostring(" + row.type + ") .. ':' .. describe(go, e) end, " + row.type + ")");
    input_.Click(c);
    Step();
    Run("result = table.concat(clicked, ' ')");
    EXPECT_EQ(Global("result"), std::string(row.reached) + ":go,ptr");
  }
}

TEST_F(UtilUiLuaTest, MissingNodeOrFunctionIsLoggedAndTipsTakeOnlyTheirThreeTypes) {
  Run(kScene);
  // The first call lacks both node and function and logs both messages, so the node check does not
  // end the call early. The next two calls lack one thing each, which makes four messages.
  Run(R"(
    shell.Util.AddClick(nil, nil, "Click")
    shell.Util.AddClick(L, nil)
    shell.Util.AddClick4Tips(nil, function() end, "Down")
    tips = {}
    shell.Util.AddClick4Tips(L, function(...) tips[#tips + 1] = "hover:" .. describe(...) end, "Hover")
    shell.Util.AddClick4Tips(L, function(...) tips[#tips + 1] = "down:" .. describe(...) end, "Down")
    shell.Util.AddClick4Tips(L, function(...) tips[#tips + 1] = "click:" .. describe(...) end, "Click")
    has_listener = L:GetComponent("EventTriggerListener") ~= nil
  )");
  auto messages = log_.Sink().Messages();
  // Has to stop the test when it fails, because the lines below index up to messages[3].
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[0], "button you find is Null,check Ctrl part");
  EXPECT_EQ(messages[1], "button fun is null");
  EXPECT_EQ(messages[2], "button fun is null");
  EXPECT_EQ(messages[3], "button you find is Null,check Ctrl part");
  // Neither the refused AddClick nor the tips calls put an EventTriggerListener on L.
  EXPECT_EQ(Global("has_listener"), "false");
  input_.Click(Centre(engine::Node::FindActive(world_, "L")));
  Step();
  Run("result = table.concat(tips, ' ')");
  // The "Hover" handler was not taken, and the other two receive the node without pointer data.
  EXPECT_EQ(Global("result"), "down:go click:go");
}

TEST_F(UtilUiLuaTest, RemoveListenerTakesEveryAddClickHandlerAndSlotsTakeScriptFunctions) {
  Run(kScene);
  // Asking for the listener twice must give the same object, or a slot set through one would be
  // missing from the other. One handler comes in through AddClick and one through plain assignment
  // to a slot.
  Run(R"(
    hits = {}
    shell.Util.AddClick(L, function() hits[#hits + 1] = "added" end, "Click")
    local listener = shell.EventTriggerListener.Get(L)
    assert(shell.EventTriggerListener.Get(L) == listener)
    listener.onUp = function(go, e) hits[#hits + 1] = "up:" .. describe(go, e) end
  )");
  engine::Vec2 c = Centre(engine::Node::FindActive(world_, "L"));
  input_.Click(c);
  Step();
  // hits is kept, so a handler that survived the removal would show up as an extra entry after the
  // second click.
  Run(R"(
    shell.Util.RemoveListener(L)
    shell.Util.RemoveListener(O)  -- no listener there: nothing
  )");
  Step();
  input_.Click(c);
  Step();
  Run("result = table.concat(hits, ' ') .. ' ' .. tostring(L:GetComponent('EventTriggerListener'))");
  // The release comes before the click, which is why the directly assigned slot is first.
  EXPECT_EQ(Global("result"), "up:go,ptr added nil");
}

TEST_F(UtilUiLuaTest, RegisterChildAndComponentsKeys) {
  // Child paths are separated by semicolons and stored under the last part of the path; "missing"
  // finds no node and leaves no key. The component string groups paths by type, as in
  // Type@path&path, with semicolons between groups. Empty or nil lists and a nil table must pass
  // without an error.
  Run(R"(
    assert(engine.SceneLoader.LoadString([[{"nodes": [{"name": "root", "components": [{"type": "Slider"}],
      "children": [
        {"name": "panel", "children": [{"name": "btnOk"}]},
        {"name": "top", "children": [{"name": "pager", "components": [{"type": "Slider"}]}]},
        {"name": "pager", "components": [{"type": "Image"}]},
        {"name": "sub", "children": [{"name": "pager2", "components": [{"type": "Slider"}]}]}]}]}]]))
    local root = engine.Node.Find("root")
    local function keys(t)
      local out = {}
      for k, v in pairs(t) do out[#out + 1] = k .. "=" .. v.name end
      table.sort(out)
      return table.concat(out, " ")
    end
    -- A table whose writes would raise is filled all the same: raw sets.
    local guarded = setmetatable({}, {__newindex = function() error("no") end})
    shell.Util.RegisterChild(root, "panel/btnOk;missing;top/pager;pager", guarded)
    children = keys(guarded)
    local comps = {}
    shell.Util.RegisterComponents(root, "Slider@top/pager&sub/pager2&pager&nothing@ignored;Image@pager", comps)
    components = keys(comps)
    local untouched = {}
    shell.Util.RegisterChild(root, "", untouched)
    shell.Util.RegisterChild(root, nil, untouched)
    shell.Util.RegisterComponents(root, nil, untouched)
    shell.Util.RegisterChild(root, "panel", nil)
    empty = next(untouched) == nil
    kind = tostring(comps.pager2_Slider ~= nil and comps.pager2_Slider.node.name)
  )");
  // A later child with the same name overwrites the earlier one.
  EXPECT_EQ(Global("children"), "btnOk=btnOk pager=pager");
  // Keys are the node's name, an underscore and the type; a component on the root itself has the
  // type alone. The pager directly below the root has no Slider, so pager_Slider comes from
  // top/pager. The root has no Image, so there is no plain Image key.
  EXPECT_EQ(Global("components"), "Slider=root pager2_Slider=pager2 pager_Image=pager pager_Slider=pager");
  EXPECT_EQ(Global("empty"), "true");
  EXPECT_EQ(Global("kind"), "pager2");
}

TEST_F(UtilUiLuaTest, ReachabilityBitsAndButtonsFromScripts) {
  struct Case {
    engine::NetworkReachability reachability;
    const char* expected;
  };
  // A carrier connection counts as available but not as wifi; a local network counts as both.
  const Case cases[] = {{engine::NetworkReachability::NotReachable, "false false"},
                        {engine::NetworkReachability::ReachableViaCarrier, "true false"},
                        {engine::NetworkReachability::ReachableViaLocalArea, "true true"}};
  for (const auto& c : cases) {
    world_.Service<engine::Network>().SetReachability(c.reachability);
    Run("result = tostring(shell.Util.NetAvailable) .. ' ' .. tostring(shell.Util.IsWifi)");
    EXPECT_EQ(Global("result"), c.expected) << engine::NetworkReachabilityName(c.reachability);
  }
  // 5 is binary 101, so bit 2 is set and bit 1 is not. Position 64 wraps round to bit 0, which is
  // set in 1. Setting bit 63 of 0 gives the sign bit alone, the smallest integer, and clearing bit
  // 1 of 7 leaves 5. The boolean needs tostring because table.concat accepts just strings and
  // numbers.
  Run(R"(
    bits = table.concat({shell.Util.getIntegerBit(5, 2), shell.Util.getIntegerBit(5, 1), shell.Util.getIntegerBit(1, 64),
                         tostring(shell.Util.setIntegerBit(0, 63, true) == math.mininteger),
                         shell.Util.setIntegerBit(7, 1, false)}, " ")
  )");
  EXPECT_EQ(Global("bits"), "1 0 1 true 5");

  // Added before the scene is loaded, because the button's fields refer to the clip by this name.
  world_.Service<engine::AssetTable>().Add<engine::AudioClip>("click");
  Run(R"(
    local roots = assert(engine.SceneLoader.LoadString([[{"nodes": [{"name": "jb",
      "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]},
      "components": [{"type": "Image"}, {"type": "JButton", "fields": {"audioClip": {"audioClip": "click"}}}]}]}]],
      engine.Node.Find("Canvas")))
    events = {}
    shell.LuaManager.setPlayAudioFunc(function(clip) events[#events + 1] = "sound:" .. clip.name end)
    local jb = roots[1]:GetComponent(shell.JButton)
    jb.onClickHanlder = function(name) events[#events + 1] = "click:" .. name end
    jb.onPointerDownHanlder = function(name) events[#events + 1] = "down:" .. name .. ":" .. jb.initScaleNum end
    scale = jb.scaleNum
  )");
  input_.Click({50, 50});
  Step();
  Run("result = table.concat(events, ' ')");
  // The press is reported first, then the sound plays, then the click handler runs. The scale
  // prints as 1.0 because Lua keeps it as a float.
  EXPECT_EQ(Global("result"), "down:jb:1.0 sound:click click:jb");
}

}  // namespace
}  // namespace shell
