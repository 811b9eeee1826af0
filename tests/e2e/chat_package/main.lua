-- Two of these chat on the world channel: each says hello and waits until it has seen the
-- peer's hello, live or in the history page. CHAT_USER and CHAT_PEER name the two.
local json = require 'rapidjson'
local user, peer = os.getenv("CHAT_USER"), os.getenv("CHAT_PEER")
local chat = engine.Node.new("Chat"):AddComponent(shell.SendBirdChat)
local seen, sent = false, false

-- Done once the peer's hello was seen and our own was stored.
local function finish_if_done()
  if seen and sent then engine.Application.Quit(0) end
end

local function saw(record, how)
  if seen or type(record) ~= "table" or record.Sender.UserId ~= peer then return end
  seen = true
  print(string.format("chat: %s saw %s (%s): %s", user, peer, how, record.Message))
  finish_if_done()
end

chat:setWorldCallback("world", function() saw(json.decode(chat:getNewWorldMessageVuale()), "live") end)

local elapsed, next_read, reading = 0, 0, false
shell.LuaManager.setScheduler(function(dt)
  elapsed = elapsed + dt
  if elapsed > 30 then
    print("chat: " .. user .. " is not done: seen " .. tostring(seen) .. ", sent " .. tostring(sent))
    engine.Application.Quit(1)
  elseif chat:getIsWorldSuccess() and not seen and not reading and elapsed >= next_read then
    reading, next_read = true, elapsed + 0.25
    chat:getOldMessage(function()
      reading = false
      for _, record in ipairs(json.decode(chat:getOldMessageVuale("world"))) do saw(record, "history") end
    end, "world")
  end
end)

chat:connect(user, function()
  chat:findAndOpenChannel("world", "world", function()
    chat:SendUserMessage("world", "hello from " .. user, json.encode({from = user}), function()
      print("chat: " .. user .. " sent " .. chat:getSendMessageVuale())
      sent = true
      finish_if_done()
    end)
  end, nil)
end)
