-- The game module of content update 1.0.1. What the update brings: a game step that exchanges a
-- few frames with the game server over TCP, plain and compressed, and logs the replies.
local tasks = require 'tasks'
local json = require 'rapidjson'
local demo_ui = require 'demo_ui'

local game = {version = "1.0.1"}

-- Flag 1 (the second flag byte) asks for a zlib body; the connection inflates it on arrival.
local frames = {
  {proto = 1001, flag = {0, 0, 0, 0}, body = "hello from content 1.0.1"},
  {proto = 1003, flag = {0, 1, 0, 0}, body = "a compressed reply, please: " .. string.rep("conch ", 20)},
  {proto = 1005, flag = {0, 0, 0, 0}, body = ""},
  {proto = 1007, flag = {2, 1, 3, 4}, body = "flags travel back as they were sent"},
}

local function finish(code, fmt, ...)
  print("game: " .. string.format(fmt, ...))
  engine.Application.Quit(code)
end

-- The world channel: send one message and print what the chat service gives back (the stored
-- message, then the channel's latest history page). CONCH_CHAT_SERVER picks the chat server;
-- without it the in-process chat answers.
local function chat_world()
  local chat = engine.Node.Find("Startup"):AddComponent(shell.SendBirdChat)
  local connected, opened, sent, read = false, false, false, false
  chat:connect(os.getenv("CONCH_CHAT_USER") or "demo_player", function() connected = true end)
  if not tasks.wait_until_or(15, function() return connected end) then return "no connection" end
  chat:findAndOpenChannel("world", "world", function() opened = true end, nil)
  if not tasks.wait_until_or(15, function() return opened end) then return "cannot enter the world channel" end
  chat:SendUserMessage("world", "hello from content " .. game.version, '{"from":"demo"}', function() sent = true end)
  if not tasks.wait_until_or(15, function() return sent end) then return "the message was not sent" end
  print("game: chat sent: " .. chat:getSendMessageVuale())
  chat:getOldMessage(function() read = true end, "world")
  if not tasks.wait_until_or(15, function() return read end) then return "no history" end
  print("game: chat history: " .. chat:getOldMessageVuale("world"))
end

-- The signed login to the account service (CONCH_ACCOUNT_HOST names the demo server's, on
-- loopback). Returns nil when signed in or when no service is known, else what went wrong.
local function sign_in()
  if not os.getenv("CONCH_ACCOUNT_HOST") then
    print("game: no account service known; not signed in")
    return nil
  end
  local sdk = engine.Node.Find("Startup"):AddComponent(shell.SdkManager)
  sdk:Init("1", game.version)
  local reply
  sdk:Login(function(text) reply = text end)
  if not tasks.wait_until_or(60, function() return reply ~= nil end) then return "no answer" end
  if reply == "sdkConnectError" then return reply end
  local ok, record = pcall(json.decode, reply)
  if not ok or type(record) ~= "table" or type(record.uid) ~= "string" then return "a reply without an account" end
  print("game: signed in to the account service")
end

local function play(host, port)
  local login_error = sign_in()
  if login_error then return finish(1, "account login: %s", login_error) end
  local net = engine.Node.Find("Startup"):AddComponent(shell.NetworkManager)
  local event
  net:Connect(host, port, function(code) event = code end)
  if not tasks.wait_until_or(15, function() return event ~= nil end) or event ~= 1 then
    return finish(1, "cannot connect to the game server at %s:%d (event %s)", host, port, tostring(event))
  end
  print(string.format("game: connected to the game server at %s:%d", host, port))

  local replies = 0
  net:setReceiveFunc(function(proto, flag, body)
    if demo_ui.reply(proto, body) then return end
    replies = replies + 1
    print(string.format("game: reply %d flags {%s}: %q", proto, table.concat(flag, ","), body))
  end)
  for _, frame in ipairs(frames) do
    print(string.format("game: send %d flags {%s} (%d bytes)", frame.proto, table.concat(frame.flag, ","), #frame.body))
    net:sendSocket(frame.proto, frame.flag, frame.body)
  end
  if not tasks.wait_until_or(15, function() return replies >= #frames end) then
    return finish(1, "only %d of %d replies arrived", replies, #frames)
  end
  demo_ui.show(net)
  if not tasks.wait_until_or(15, demo_ui.done) then return finish(1, "the demo UI did not finish") end
  net:closeSocket()
  print(string.format("game: %d replies; connection closed", replies))
  local chat_error = chat_world()
  if chat_error then return finish(1, "world chat: %s", chat_error) end
  finish(0, "world chat done")
end

function game.start(ctx)
  print("game: content 1.0.1 (from the update) is running")
  shell.VersionUI.hideLoadingPanel("Content 1.0.1")
  local host = ctx.server and ctx.server:match("^%a+://([^/:]+)")
  if not (host and ctx.game_port) then return finish(0, "no game server known; nothing to play") end
  tasks.spawn("game", play, host, ctx.game_port)
end

return game
