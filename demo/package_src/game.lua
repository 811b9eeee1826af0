-- The game module as packaged: content 1.0.0. It shows the hero screen for a few seconds (long
-- enough for the carousel to turn and the frame-rate label to fill), then ends the run.
local screens = require 'screens'
local tasks = require 'tasks'

local game = {version = "1.0.0"}

function game.start()
  print("game: content 1.0.0 (packaged) is running")
  shell.VersionUI.hideLoadingPanel("Content 1.0.0")
  screens.show()
  tasks.wait_seconds(3)
  engine.Application.Quit(0)
end

return game
