-- The script test package: nested modules, rapidjson, XXTEA, a sealed bundle and a scheduler.
local json = require 'rapidjson'
local util, util_path = require 'game.util'
local proto = require 'game.net.proto'

report = {}
report.util_path = util_path
report.json = json.encode({name = util.Name(), flags = proto.flags, empty = json.array()}, {sort_keys = true})
assert(json.decode(report.json).name == util.Name())

local key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
report.xxtea = shell.omvek.XXTEA.Decrypt(shell.omvek.XXTEA.Encrypt("payload bytes", key), key)

local www = engine.WebRequest.Get("file://assets.bundle")
www:Send()
www:WaitUntilDone()
local bundle = shell.LuaManager.VerifyBundle(www)
report.asset = json.decode(bundle:Load("config.json")).greeting

frames = 0
shell.LuaManager.setScheduler(function(dt)
  frames = frames + 1
  if frames == 3 then engine.Application.Quit(0) end
end)
