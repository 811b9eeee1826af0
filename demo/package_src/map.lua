-- A walker on a small city map: one unit walks a loop of four waypoints past a map tile, with its
-- body and follower animations, and logs each segment it starts.
local tasks = require 'tasks'

local map = {}

local function animation(name, frames)
  local a = shell.Scripts.Sprite2dAnimator.SpriteAnimation.new()
  a.animationName = name
  a.fps = 8
  local sprites, durations = {}, {}
  for i = 1, frames do
    sprites[i] = engine.Sprite.new(name .. '#' .. (i - 1), 48, 48)
    durations[i] = 1
  end
  a.frames = sprites
  a.framesDuration = durations
  return a
end

-- Walks for `seconds` of game time, then removes the map.
function map.walk(seconds)
  local root = engine.Node.new('CityMap')
  local tile = engine.Node.new('tile_7', root)
  local roof = engine.Node.new('tile_7_roof', root)
  roof.active = false  -- the walker passes in front of tile 7 while its roof is off
  local unit = engine.Node.new('zombie_2_walker', root)
  unit.localScale = engine.Vec3.new(100, 100, 1)  -- the map's walker scale: 48-pixel frames on screen
  local nav = unit:AddComponent(shell.ZombieNav)
  for _, d in ipairs({'Left', 'Up', 'Down', 'UpLeft', 'DownLeft'}) do
    nav:setSpriAnimations(animation('Animation_' .. d, 4))
    nav:setSpriFollowAnimations(animation('Animation_' .. d, 4))
  end
  nav:setDicTransTile({[7] = {tile, roof}})
  -- x, y, depth, tile, follower visibility
  nav:setWaypoints({{40, 40, 0, 0, 1}, {120, 40, 5, 7, 1}, {120, 100, 0, 0, 0}, {60, 120, 0, 0, 1}})
  nav:setSpriSpeed(160)
  nav:show()
  local body, last = nav.m_spriAnimator, nil
  local ok = tasks.wait_until_or(seconds, function()
    local name = body.currentAnimation and body.currentAnimation.Name
    if name ~= last then
      last = name
      local x, y = shell.TransformExtention.getPosition(unit)
      print(string.format('demo: map walker %s%s from (%g, %g), drawing order %d', name,
                          body.spriteRenderer.flipX and ' (mirrored)' or '', x, y, body.spriteRenderer.sortingOrder))
    end
    return false
  end)
  nav:hide()
  engine.Node.Destroy(root)
  return ok
end

return map
