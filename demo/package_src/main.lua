-- The demo app: brings its content up to date with the demo server, then runs the game module of
-- the content in use. The server's address comes from CONCH_DEMO_SERVER ("http://host:port");
-- without it the demo plays the content it has.
local tasks = require 'tasks'
local updater = require 'updater'

local server = os.getenv("CONCH_DEMO_SERVER")
if server == "" then server = nil end

local function start()
  local manifest
  if server then
    manifest = updater.run(server)
    if not manifest then return end  -- the panel shows the retry button, which calls Ver.again()
  else
    print("demo: CONCH_DEMO_SERVER is not set; no content update")
  end
  require('map').walk(1.5)
  -- Not required before this point, so the copy that the update placed is the one that loads.
  local game, from = require 'game'
  print("demo: game module from " .. tostring(from))
  game.start({server = server, game_port = manifest and updater.game_port(server)})
end

-- The update screen's retry button runs "Ver.again()".
Ver = {}
local checking = false
function Ver.again()
  if checking then return end
  checking = true
  tasks.spawn("update", function()
    start()
    checking = false
  end)
end

Ver.again()
