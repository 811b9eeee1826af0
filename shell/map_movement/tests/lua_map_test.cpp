// The map movement classes driven from Lua, as the game's scripts drive them.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/debug/debug_lines.h"
#include "lua/runtime.h"
#include "map_test_support.h"
#include "shell/map_movement/map_movement.h"

namespace shell {
namespace {

// One Lua runtime serves a whole test, so globals set in one Run are still there in the next. That
// is why the scripts leave names such as hero, calls and body without local.
class LuaMapTest : public map_testing::MapWorld {
 protected:
  // Runs before each test on the global registry, so one process may register the same names
  // several times.
  void SetUp() override { RegisterMapMovementComponents(engine::ComponentRegistry::Global()); }
  void Run(const std::string& code) {
    // The leading '=' makes Lua use the rest as the chunk name unchanged, so errors read as
    // 'test:' followed by the line.
    luab::Status status = runtime_->DoString(code, "=test");
    // A failed ASSERT leaves Run but not the test that called it, so later steps still execute and
    // may fail in turn.
    ASSERT_TRUE(status.Ok()) << status.Message();
  }
  engine::ScopedLogCapture log_;
  // Declared last and so destroyed first, while the log capture and the base fixture's world still
  // exist.
  std::unique_ptr<luab::Runtime> runtime_ = std::make_unique<luab::Runtime>(luab::RuntimeOptions{});
};

TEST_F(LuaMapTest, FightHelpersPlayStatesByNameAndClipEventsReachScripts) {
  Run(R"(
    hero = engine.Node.new('hero')
    anim = hero:AddComponent(engine.Animator)
    for _, name in ipairs(shell.AnimatorExtention.aniNames) do anim:AddState(0, name, 1, true) end
    anim:AddEvent(0, 'Attack01', 0.5, 'EffectStart')
    anim:AddEvent(0, 'Attack01', 0.75, 'AnimationOver')
    relay = hero:AddComponent(shell.HeroAnimtionEvent)
    calls = {}
    relay:SetAnimCallback(function() calls[#calls + 1] = 'start' end, nil,
                          function() calls[#calls + 1] = 'over' end)
    shell.AnimatorExtention.FightPlayAni(anim, 2, false)
    assert(anim:IsName(0, 'Attack01'))
    assert(not shell.AnimatorExtention.bDoFirstSkill(anim))
    local x, y, z = shell.TransformExtention.getPosition(hero)
    assert(x == 0 and y == 0 and z == 0)
    shell.TransformExtention.AddLocalPositionOffest(hero, 1, 0, 0)
    shell.TransformExtention.AddLocalPositionOffest(hero, 1, 0, 0)
    local p = shell.TransformExtention.getPositionArray(hero)
    assert(#p == 3 and p[1] == 2, 'moved to ' .. tostring(p[1]))
    local ok, err = pcall(shell.TransformExtention.setPosition, nil, 1, 2, 3)
    assert(not ok and err:find('bad argument'), err)
  )");
  // Goes past the event at 0.5 but not the one at 0.75; the further 0.2 below reaches 0.8 and
  // raises the second.
  Step(0.6);
  Run("assert(#calls == 1 and calls[1] == 'start', #calls)");
  Step(0.2);
  Run(R"(
    assert(#calls == 2 and calls[2] == 'over')
    engine.Node.Destroy(hero)
  )");
  // The node is checked after a tick, with the Lua variable hero still holding on to the destroyed
  // object.
  world_.Tick();
  Run("assert(shell.ObjectExtention.IsNull(hero))");
}

TEST_F(LuaMapTest, AWalkerBuiltFromScriptWalksAndAnimates) {
  // Five directions are supplied and none is called Right, so the first leg, from (0, 0) to (50,
  // 0), is expected to show Animation_Left. Each animation has four frames at 10 fps, or 0.1 s a
  // frame.
  Run(R"(
    engine.Random.InitState(7)
    local A = shell.Scripts.Sprite2dAnimator
    local function animation(name, n)
      local a = A.SpriteAnimation.new()
      a.animationName = name
      a.fps = 10
      local frames, durations = {}, {}
      for i = 1, n do frames[i] = engine.Sprite.new(name .. '#' .. (i - 1), 64, 64); durations[i] = 1 end
      a.frames = frames
      a.framesDuration = durations
      return a
    end
    walker = engine.Node.new('walker_3_x')
    nav = walker:AddComponent(shell.ZombieNav)
    for _, d in ipairs({'Left', 'Up', 'Down', 'UpLeft', 'DownLeft'}) do
      nav:setSpriAnimations(animation('Animation_' .. d, 4))
    end
    nav:setWaypoints({{0, 0, 0, 0, 1}, {50, 0, 0, 0, 1}, {50, 50, 0, 0, 1}})
    nav:setSpriSpeed(50)
    nav:show()
    body = nav.m_spriAnimator
    assert(body.currentAnimation.Name == 'Animation_Left')
    assert(nav.m_posZ == 3)
    ev = body:addCustomEventAtEnd('Animation_Left')
    ends = 0
    ev:AddListener(function(animator) ends = ends + 1 end)
    assert(body.spriteRenderer.sortingOrder == shell.ZombieNav.DEFAULT_MAX_DEPTH)
  )");
  // At a speed of 50 the first leg of 50 units takes 1 s, so 1.1 s puts the walker on the upward
  // leg with x still at 50.
  for (int i = 0; i < 11; ++i) Step(0.1);
  // Assigning m_currSpriAnimation its own value must not restart the animation, or the frame and
  // timer set here would be lost before the next step.
  Run(R"(
    assert(body.currentAnimation.Name == 'Animation_Up', body.currentAnimation.Name)
    assert(nav.m_vecCurrPos.y == 50)
    assert(ends >= 1)
    local x, y = shell.TransformExtention.getPosition(walker)
    assert(math.abs(x - 50) < 1e-3, x)
    assert(nav.moving)
    -- The animator's state as scripts see and set it while it plays.
    assert(body.m_bPlaying and not body.m_bWaitingLoop and not body.ignoreTimeScale)
    body.m_animationTimer = 0.095
    frame = body.frameIndex
    body.m_currSpriAnimation = body.m_currSpriAnimation
  )");
  Step(0.01);  // 0.105 > 0.1: a tick from the timer the script set
  // The modulo covers a wrap from frame 3 to 0. The timer is back at exactly 0, so the 0.005 s
  // left over is not carried into the next frame.
  Run(R"(
    assert(body.frameIndex == (frame + 1) % 4, body.frameIndex)
    assert(body.m_animationTimer == 0)
    body.m_bPlaying = false
    body.ignoreTimeScale = true
  )");
  // Each step is as long as a frame, so the index would move if the body were still playing.
  for (int i = 0; i < 3; ++i) Step(0.1);
  Run(R"(
    assert(body.frameIndex == (frame + 1) % 4, 'a body not playing stays put')
    assert(body.IgnoreTimeScale)
    nav:hide()
    assert(not nav.moving)
  )");
}

TEST_F(LuaMapTest, SelectionColourIsSetFromScriptsAndDrawsTheSelectedSegment) {
  Run(R"(
    path = engine.Node.new('path'):AddComponent(shell.Scripts.CityWaypoint.WaypointNav2D)
    local c = path.m_colorSelected
    assert(c.r == 1 and c.g == 1 and c.b == 1 and c.a == 1, 'white when created')
    path.m_colorSelected = engine.Color.new(0, 0.5, 1, 1)
    path.selectIndex = 1
    c = path.m_colorSelected
    assert(c.r == 0 and c.g == 0.5 and c.b == 1, 'kept as set')
    path:debugDrawPolygon({engine.Vec2.new(0, 0), engine.Vec2.new(10, 0), engine.Vec2.new(10, 10)})
  )");
  const auto& lines = world_.Service<engine::DebugLines>().Lines();
  // Three points give three segments, because the polygon closes from the last point back to the
  // first.
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    // selectIndex counts from 0, so 1 colours the second segment, from (10, 0) to (10, 10), and
    // the others stay red.
    engine::Color want = i == 1 ? engine::Color{0, 0.5f, 1, 1} : engine::Color{1, 0, 0, 1};
    EXPECT_EQ(lines[i].color, want) << "segment " << i;
  }
  EXPECT_EQ(lines[1].from, (engine::Vec3{10, 0, 100}));
  // A value that is no colour is refused at the boundary and leaves the field as it was.
  Run(R"(
    local ok, err = pcall(function() path.m_colorSelected = 'green' end)
    assert(not ok and err:find('engine.Color'), err)
    assert(path.m_colorSelected.g == 0.5)
  )");
}

}  // namespace
}  // namespace shell
