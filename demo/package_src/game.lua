-- The game module as packaged: content 1.0.0.
local game = {version = "1.0.0"}

function game.start()
  print("game: content 1.0.0 (packaged) is running")
  shell.VersionUI.hideLoadingPanel("Content 1.0.0")
  engine.Application.Quit(0)
end

return game
