-- Talks to the test's loopback game server through shell.NetworkManager. The test sets
-- server_port before this runs and reads what happened from the log.
local bs = shell.ByteStream.new()
bs:WritInt(258)
bs:WritShort(65534)
bs:SeekToBegin()
assert(bs:ReadInt() == 258 and bs:ReadShort() == 65534 and bs.Avilable == 0)
assert(shell.GZipUtil.DecompressString(shell.GZipUtil.CompressString("packed")) == "packed")

local node = engine.Node.new("Network")
local nm = node:AddComponent(shell.NetworkManager)
assert(not nm:socketIsConnected())
local raised = false

nm:setReceiveFunc(function(proto, flag, body)
  print(string.format("message %d [%s] %s", proto, table.concat(flag, ","), body))
  if body == "raise" and not raised then
    raised = true
    error("raised on purpose")
  end
  if body == "bye" then nm:closeSocket() end
end)

nm:Connect("127.0.0.1", server_port, function(code)
  print("event " .. code)
  if code == shell.SocketEvent.ConnectSuccess then
    assert(nm:socketIsConnected())
    nm:sendSocket(7, {0, 0, 0, 0}, "ping")
  elseif code == shell.SocketEvent.Disconnect then
    assert(not nm:socketIsConnected())
    engine.Application.Quit(0)
  end
end)
