-- Walks one unit around a three-point loop and checks it frame by frame: the position stays on
-- the segment it walks, each segment starts exactly at its waypoint with the animation of its
-- direction, the follower shows the body's frame, and frame events arrive. Prints one line per
-- segment and a summary, then quits; any failed check raises, which ends the run with code 1.
engine.Random.InitState(11)
local A = shell.Scripts.Sprite2dAnimator

local function animation(name, prefix, frames)
  local a = A.SpriteAnimation.new()
  a.animationName = name
  a.fps = 8
  local sprites, durations = {}, {}
  for i = 1, frames do
    sprites[i] = engine.Sprite.new(prefix .. (i - 1), 32, 32)
    durations[i] = 1
  end
  a.frames = sprites
  a.framesDuration = durations
  return a
end

local path = {{40, 30, 0, 0, 1}, {90, 30, 0, 0, 1}, {90, 80, 0, 0, 1}}
local walker = engine.Node.new('walker_4_map')
-- The map's walker scale: a 32-pixel frame covers 32 screen pixels in the snapshot.
walker.localScale = engine.Vec3.new(100, 100, 1)
local nav = walker:AddComponent(shell.ZombieNav)
for _, d in ipairs({'Left', 'Up', 'Down', 'UpLeft', 'DownLeft'}) do
  nav:setSpriAnimations(animation('Animation_' .. d, d .. '#', 4))
  nav:setSpriFollowAnimations(animation('Animation_' .. d, 'follow ' .. d .. '#', 4))
end
nav:setWaypoints(path)
nav:setSpriSpeed(50)
nav:show()
local body = nav.m_spriAnimator
local follow = nav.m_spriAnimatorFollow.spriteRenderer

local expected = {
  {name = 'Animation_Left', mirrored = false, from = 1, to = 2},
  {name = 'Animation_Up', mirrored = false, from = 2, to = 3},
  {name = 'Animation_DownLeft', mirrored = true, from = 3, to = 1},
}
local segment, frame, segments, ends = 0, 0, 0, 0
local end_listeners = {}
local followed = 0
local current

local function check(cond, what)
  if not cond then error(string.format('frame %d: %s', frame, what), 2) end
end

local function on_segment(s)
  local x, y, z = shell.TransformExtention.getPosition(walker)
  local start = path[s.from]
  check(x == start[1] and y == start[2] and z == 4, 'segment starts off its waypoint')
  check(body.spriteRenderer.flipX == s.mirrored, 'mirroring of ' .. s.name)
  check(follow.flipX == false, 'the follower is mirrored')
  print(string.format('map walk: segment %s mirrored=%s from (%g, %g) at frame %d', s.name, tostring(s.mirrored),
                      x, y, frame))
  -- Only this script's own listener is replaced: the walker's follower listens there too.
  local ev = body:addCustomEventAtEnd(s.name)
  if end_listeners[s.name] then ev:RemoveListener(end_listeners[s.name]) end
  end_listeners[s.name] = ev:AddListener(function(animator) ends = ends + 1 end)
end

shell.LuaManager.setScheduler(function(dt)
  frame = frame + 1
  local name = body.currentAnimation.Name
  if name ~= current then
    current = name
    segment = segment % #expected + 1
    segments = segments + 1
    check(name == expected[segment].name, 'animation ' .. name .. ', expected ' .. expected[segment].name)
    on_segment(expected[segment])
  end
  -- On the segment being walked, between its ends.
  local s = expected[segment]
  local a, b = path[s.from], path[s.to]
  local x, y = shell.TransformExtention.getPosition(walker)
  local cross = (b[1] - a[1]) * (y - a[2]) - (b[2] - a[2]) * (x - a[1])
  check(math.abs(cross) < 1e-2, string.format('(%g, %g) is off the segment', x, y))
  check(x >= math.min(a[1], b[1]) - 1e-3 and x <= math.max(a[1], b[1]) + 1e-3, 'past the segment')
  -- The follower copies the body on frame events: from the first one of a segment on (a segment
  -- starts without one), it shows the body's frame.
  local index = body.frameIndex
  local prefix = 'follow ' .. name:sub(11) .. '#'
  if follow.sprite and follow.sprite.name:sub(1, #prefix) == prefix then
    check(follow.sprite.name == prefix .. index, 'follower shows ' .. follow.sprite.name .. ' for body frame ' .. index)
    followed = followed + 1
  end
  if segments == 7 then  -- two whole loops done
    check(ends > 0, 'no frame event arrived')
    check(followed > segments * 4, 'the follower followed in ' .. followed .. ' frames only')
    print(string.format('map walk: ok after %d frames, %d end-of-animation events', frame, ends))
    engine.Application.Quit(0)
  end
end)
