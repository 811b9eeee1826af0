// The screen, helper, effect and carousel classes as scripts use them, in a real runtime.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/assets.h"
#include "engine/platform/screen.h"
#include "lua/runtime.h"
#include "lua/value.h"
#include "ui_fixture.h"

namespace shell {
namespace {

// Adds a Lua runtime to the canvas world of the base fixture. As a member of the derived class it
// is destroyed before the world.
class UiScreensLuaTest : public testing::UiFixture {
 protected:
  // Names that a later chunk or Global reads must be Lua globals, since locals end with the chunk.
  void Run(const std::string& code) {
    luab::Status status = runtime_.DoString(code, "=test");
    ASSERT_TRUE(status.Ok()) << status.Message();
  }
  // Returns a global as text, converted as Lua's tostring would, so a missing name reads "nil".
  // The characters belong to the Lua string on the stack and are copied before the pop, which
  // removes both the value and its text.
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

TEST_F(UiScreensLuaTest, RayCastsReturnOkAndHit) {
  // The ray runs from the origin along z. The orb's near side is at 2 - 0.5 = 1.5 and the crate's
  // at 5 - 1 = 4, and the normal points back at the ray, hence -1. Mask 1 selects layer 0, so the
  // ray passes the orb and hits the crate; with a reach of 3 it stops short of it. The last cast
  // passes a number to obtain the error text.
  Run(R"(
    assert(engine.SceneLoader.LoadString([[{"nodes": [
      {"name": "crate", "position": [0, 0, 5], "components": [{"type": "BoxCollider", "fields": {"size": [2, 2, 2]}}]},
      {"name": "orb", "layer": 9, "position": [0, 0, 2], "components": [{"type": "SphereCollider", "fields": {"radius": 0.5}}]}]}]]))
    local ray = engine.Ray.new(engine.Vec3.new(0, 0, 0), engine.Vec3.new(0, 0, 1))
    local ok, hit = shell.PhysicsExtend.Raycast(ray)
    first = string.format("%s %s %.2f %.2f", tostring(ok), hit.node.name, hit.distance, hit.normal.z)
    ok, hit = shell.PhysicsExtend.RaycastMask(ray, 100, 1)
    masked = string.format("%s %s %.2f", tostring(ok), hit.node.name, hit.distance)
    ok, hit = shell.PhysicsExtend.RaycastMask(ray, 3, 1)
    short = tostring(ok) .. " " .. tostring(hit)
    ok, hit = shell.PhysicsExtend.Raycast(engine.Ray.new(engine.Vec3.new(0, 0, 0), engine.Vec3.new(0, 1, 0)))
    miss = tostring(ok) .. " " .. tostring(hit)
    bad = select(2, pcall(shell.PhysicsExtend.Raycast, 5))
  )");
  EXPECT_EQ(Global("first"), "true orb 1.50 -1.00");
  EXPECT_EQ(Global("masked"), "true crate 4.00");  // the orb's layer 9 is not in mask 1
  // A miss gives false and nil, so a script must test the first result before it reads the hit.
  EXPECT_EQ(Global("short"), "false nil");
  EXPECT_EQ(Global("miss"), "false nil");
  EXPECT_NE(Global("bad").find("engine.Ray"), std::string::npos) << Global("bad");
}

TEST_F(UiScreensLuaTest, CurvesEffectsAndHelpers) {
  // Curve keys come as a flat list, four numbers a key, starting with time and value. Three
  // numbers make no whole key, and the constructor gives nil. effectEnabled belongs to the class
  // and not to an object, so the script puts it back to true after reading it.
  Run(R"(
    local c = engine.AnimationCurve.new({0, 0, 0, 0, 1, 10, 0, 0})
    curve = string.format("%.2f %.2f %.2f %d", c:Evaluate(0.5), c:Evaluate(-1), c:Evaluate(3), c.length)
    nilcurve = tostring(engine.AnimationCurve.new({1, 2, 3}))
    local empty = engine.AnimationCurve.new()
    empty:AddKey(0, 1)
    empty:AddKey(2, 3)
    added = string.format("%.2f", empty:Evaluate(1))

    local roots = assert(engine.SceneLoader.LoadString([[{"nodes": [
      {"name": "lbl", "rect": {"sizeDelta": [300, 40]}, "components": [{"type": "Text"}, {"type": "BoldTextEffect", "fields": {"Strength": 1}}]},
      {"name": "tiles", "rect": {"sizeDelta": [10, 10]},
       "components": [{"type": "TiledImage", "fields": {"nativeSize": [100, 40]}}]}]}]], engine.Node.Find("Canvas")))
    local bold = roots[1]:GetComponent("BoldTextEffect")
    bold:SetText("a<b>bc</b>")
    shown = roots[1]:GetComponent("Text").text .. " " .. bold.RichText
    local tiled = roots[2]:GetComponent("TiledImage")
    tiled:SetWidthAndHeightMultiple(2, 3)
    size = string.format("%g %g", roots[2].sizeDelta.x, roots[2].sizeDelta.y)

    local keys = engine.Node.new("keys", engine.Node.Find("Canvas")):AddComponent(shell.KeyTouchListener)
    backs = 0
    keys:SetAction(function() backs = backs + 1 end)
    shell.PlayAudioEffect.effectEnabled = false
    effects = tostring(shell.PlayAudioEffect.effectEnabled)
    shell.PlayAudioEffect.effectEnabled = true
  )");
  // Halfway between 0 and 10 the symmetrical curve gives 5. Before the first key and after the
  // last one it holds the end values, and its length is the number of keys.
  EXPECT_EQ(Global("curve"), "5.00 0.00 10.00 2");
  EXPECT_EQ(Global("nilcurve"), "nil");
  EXPECT_EQ(Global("added"), "2.00");
  // The label shows the text without its tags, while RichText keeps them.
  EXPECT_EQ(Global("shown"), "abc a<b>bc</b>");
  // The native 100 x 40 is multiplied by 2 and 3; the 10 x 10 from the scene plays no part.
  EXPECT_EQ(Global("size"), "200 120");
  EXPECT_EQ(Global("effects"), "false");
  input_.Key("escape");
  Step();
  EXPECT_EQ(Global("backs"), "1");
}

TEST_F(UiScreensLuaTest, TexturesTellScriptsWhetherTheyRepeat) {
  engine::Texture tiles;  // repeats unless told otherwise: tiled images rely on it
  tiles.width = 64;
  tiles.height = 32;
  engine::Texture edge;
  edge.wrap = engine::Texture::WrapMode::Clamp;
  lua_State* L = runtime_.State();
  // Lua receives the address of a local variable. The script clears both globals at its end so
  // that neither name refers to a texture after the test returns.
  luab::Push(L, &tiles);
  lua_setglobal(L, "tiles");
  luab::Push(L, &edge);
  lua_setglobal(L, "edge");
  Run(R"(
    wraps = string.format("%s %s %dx%d", tostring(tiles.wrapRepeat), tostring(edge.wrapRepeat), tiles.width, tiles.height)
    tiles, edge = nil, nil
  )");
  EXPECT_EQ(Global("wraps"), "true false 64x32");
}

TEST_F(UiScreensLuaTest, CarouselFromSceneDataAndScripts) {
  world_.Service<engine::Screen>().SetSize(1080, 1920);
  // The "children": []] piece ends its Lua string right after the opening bracket, and [[] starts
  // the next one with the closing bracket, so the joined items land inside the array. Each hero
  // has a child whose name is a number, 20 to 22, and those are the numbers the callback reports.
  // The callback is set before OnStart so that no report from then on is lost.
  Run(R"(
    local items = {}
    for i = 0, 2 do
      items[#items + 1] = string.format([[{"name": "hero%d", "components": [{"type": "MyEnhanceItem"}],
        "children": [{"name": "%d", "rect": {}, "children": [{"name": "g", "rect": {}, "components": [{"type": "SkeletonGraphic"}]}]}]}]], i, 20 + i)
    end
    assert(engine.SceneLoader.LoadString([[{"nodes": [
      {"name": "view", "rect": {"sizeDelta": [800, 600]}, "components": [
        {"type": "Image"}, {"type": "CarouselDragArea"},
        {"type": "CarouselView", "fields": {
          "positionCurve": [0, -0.5, 1, 1, 1, 0.5, 1, 1], "scaleCurve": [0, 1, 0, 0],
          "listItems": [{"node": "view/items/hero0"}, {"node": "view/items/hero1"}, {"node": "view/items/hero2"}],
          "startCenterIndex": 0, "turnTime": 1}}],
       "children": [{"name": "items", "children": []] .. table.concat(items, ",") .. [[]}]},
      {"name": "control", "components": [{"type": "EnhanceControl"}]}]}]], engine.Node.Find("Canvas")))
    centres = {}
    shell.EnhanceControl.instance:SetCallback(function(idx) centres[#centres + 1] = idx end, function() end)
    shell.EnhanceControl.instance:OnStart(false)
    local view = shell.CarouselView.GetInstance
    state = string.format("%d %.4f %s", view.count, view.dFactor, view.curCenterItem.name)
  )");
  // Three items share the circle evenly, a factor of 1/3 each, and startCenterIndex 0 puts hero0
  // in the centre.
  EXPECT_EQ(Global("state"), "3 0.3333 hero0");
  // 32 ticks of 1/16 second make two seconds. A sixteenth is exact in binary, so the steps add no
  // rounding error of their own.
  for (int i = 0; i < 16 * 2; ++i) TickAt(clock_->RealSeconds() + 0.0625);
  Run("seen = table.concat(centres, ',')");
  EXPECT_EQ(Global("seen"), "20,21");
}

}  // namespace
}  // namespace shell
