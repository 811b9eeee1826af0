-- Every platform service from a script: device queries, the signed login (CONCH_ACCOUNT_HOST),
-- push token, attribution, sign-in, review and rewarded videos, driven through the local
-- stand-ins (engine.LocalServices). Prints "platform: ..." lines and quits 0 when all is done.
local json = require 'rapidjson'
local L = engine.LocalServices

local function say(fmt, ...) print("platform: " .. string.format(fmt, ...)) end
local function contains(list, item)
  for _, v in ipairs(list) do if v == item then return true end end
  return false
end

-- A phone's Java layer that lists this app: the package check passes and Firebase starts.
L.SetJavaLayer({"com.example.other", shell.SdkUtil.GooglePlayName}, 34)
local node = engine.Node.new("Sdk")
local sdk = node:AddComponent(shell.SdkManager)

local steps = coroutine.create(function()
  local function wait(limit, cond)
    local t = 0
    while not cond() do
      t = t + coroutine.yield()
      if t > limit then return false end
    end
    return true
  end
  local function need(ok, what) if not ok then error("timed out: " .. what, 0) end end

  say("device id %d hex digits, system version %d, app id %s, package check %s", #sdk:getDeviceid(),
      sdk:getSystemVersion(), sdk:getAppId(), tostring(shell.SdkUtil.isHaveGooglePlay()))

  -- Push: a token from a worker thread reaches the callback on the frame loop.
  local token
  coroutine.yield()
  sdk:initToken(function(t) token = t end)
  L.PushToken("e2e-push-token-0412")
  need(wait(10, function() return token ~= nil end), "push token")
  say("push token of %d characters", #token)

  -- The signed login against the account service; then attribution is running.
  sdk:Init("S1", "1.0.0")
  local reply
  sdk:Login(function(text) reply = text end)
  need(wait(60, function() return reply ~= nil end), "login")
  local record = json.decode(reply)
  say("login reply with code %s and a uid: %s", record.code, tostring(type(record.uid) == "string"))

  local conversion
  sdk:putAFConversionData(function(text) conversion = text end)
  L.PostConversionData('{"af_status":"Organic"}')
  need(wait(10, function() return conversion ~= nil end), "conversion data")
  say("conversion %s", conversion)
  sdk:sendEvent("e2e_event")
  sdk:sendFBEvent("e2e_fb_event")
  say("appsflyer event sent: %s, firebase event sent: %s", tostring(contains(L.Sent("appsflyer"), "event:e2e_event")),
      tostring(contains(L.Sent("firebase"), "logEvent:e2e_fb_event")))

  -- Sign-in: four texts per outcome.
  local function sign_in(provider, outcome_key, outcome)
    if outcome_key then assert(L.SetNext(outcome_key, outcome), outcome_key) end
    local got
    sdk:thirdLogin(provider, function(a, b, c, d) got = {a, b, c, d} end)
    need(wait(10, function() return got ~= nil end), provider)
    say("sign-in %s -> %s|%s|%s|%s, state %s", provider, got[1], got[2], got[3], got[4], sdk:getAppState())
  end
  sign_in("facebook", "facebook.login", "cancel")
  sign_in("facebook", "facebook.profile", '{"id":"77","name":"Ann"}')
  sign_in("google", "google.authenticate", "NetworkError")
  sign_in("apple")

  -- The store's review.
  sdk:openEvaluation()
  need(wait(10, function() return #L.Sent("review") == 2 end), "review")
  say("review: %s", table.concat(L.Sent("review"), ","))

  -- Rewarded video: loaded at start, shown, closed and loaded again.
  local words = {}
  shell.MoPubSdk.setMoPubCallback(function(word) words[#words + 1] = word end)
  local ads = node:AddComponent(shell.MoPubSdk)
  need(wait(10, function() return words[1] == "Loaded" end), "ad loaded")
  ads:ShowRewardedVideo(shell.MoPubSdk.AdUnitId)
  need(wait(10, function() return #words >= 5 end), "ad events")
  say("ad events %s", table.concat(words, ","))
end)

shell.LuaManager.setScheduler(function(dt)
  if coroutine.status(steps) == "dead" then return end
  local ok, err = coroutine.resume(steps, dt)
  if not ok then
    say("failed: %s", tostring(err))
    engine.Application.Quit(1)
  elseif coroutine.status(steps) == "dead" then
    say("all done")
    engine.Application.Quit(0)
  end
end)
