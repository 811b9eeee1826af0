-- Drives shell.SendBirdChat from a script: connect, enter the world channel, hear a message,
-- send one, read the history page, leave, then quit.
local chat = engine.Node.new("Chat"):AddComponent(shell.SendBirdChat)
print("before: " .. chat:getNewWorldMessageVuale() .. " " .. chat:getOldMessageVuale("world"))

local function leave()
  chat:findAndExitChannel("world", function()
    print("left: " .. tostring(chat:getIsWorldSuccess()))
    engine.Application.Quit(0)
  end, "world")
end

chat:setWorldCallback("world", function()
  print("heard: " .. chat:getNewWorldMessageVuale())
  chat:SendUserMessage("world", "hello \"bob\"", '{"lv":3}', function()
    print("sent: " .. chat:getSendMessageVuale())
    chat:getOldMessage(function()
      print("history: " .. chat:getOldMessageVuale("world"))
      leave()
    end, "world")
  end)
end)

chat:connect("ann", function()
  print("connected: " .. tostring(chat:getIsSuccess()))
  chat:updateCurrentUserInfo("Ann", "http://p/ann.png")
  chat:findAndOpenChannel("world", "world", function(url)
    print("opened: " .. url .. " " .. tostring(chat:getIsWorldSuccess()))
  end, nil)
end)
