-- Cooperative tasks on the frame loop. Each task is a coroutine that the script host's scheduler
-- resumes once a frame, so a script can wait for a request, a download or a reply without ever
-- blocking the frame.
local tasks = {}

local running = {}
local now = 0

-- Runs fn(...) as a task; its first step runs on the next frame.
function tasks.spawn(name, fn, ...)
  local args = table.pack(...)
  running[#running + 1] = {name = name, co = coroutine.create(function() fn(table.unpack(args, 1, args.n)) end)}
end

function tasks.wait_until(done)
  while not done() do coroutine.yield() end
end

-- Waits until done() holds or `seconds` of game time have passed; returns whether done() held.
function tasks.wait_until_or(seconds, done)
  local deadline = now + seconds
  while not done() do
    if now >= deadline then return false end
    coroutine.yield()
  end
  return true
end

function tasks.wait_seconds(seconds)
  local deadline = now + seconds
  while now < deadline do coroutine.yield() end
end

function tasks.now() return now end

local function step(dt)
  now = now + dt
  local current = running
  running = {}
  for _, task in ipairs(current) do
    local ok, err = coroutine.resume(task.co)
    if not ok then
      -- A broken script is a fault of the content: say where, and end the run with an error.
      engine.Log.Error("task " .. task.name .. " failed: " .. debug.traceback(task.co, tostring(err)))
      engine.Application.Quit(1)
    elseif coroutine.status(task.co) ~= "dead" then
      running[#running + 1] = task
    end
  end
  -- Tasks spawned during this frame went to the fresh list, beside the ones still running.
end

shell.LuaManager.setScheduler(step)

return tasks
