-- A small UI on top of the game connection: a button that sends a frame (the reply shows beside
-- it), a scroll list, a text field that refuses emoji and a fountain of sparks (a particle system
-- drawn in the UI, which takes a camera for its canvas). The demo runs headless, so it plays its
-- own input: a press on the button, a drag up the list, a few typed words.
local demo_ui = {}

local sent, replied, edited = 0, false, false
local status, done_label

local function R(x, y, w, h)
  return string.format('"rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[%d,%d],"sizeDelta":[%d,%d]}',
                       x, y, w, h)
end

local function text_node(name, x, y, w, h, text, size, color)
  return string.format('{"name":"%s", %s, "components":[{"type":"Text","fields":{"text":"%s","fontSize":%d,"color":[%s]}}]}',
                       name, R(x, y, w, h), text, size, color or "1,1,1")
end

local ROWS, ROW_H, VIEW_H = 12, 60, 320

local function rows()
  local out = {}
  for i = 1, ROWS do
    local shade = (i % 2 == 0) and "0.30,0.34,0.42" or "0.36,0.40,0.50"
    out[#out + 1] = string.format('{"name":"row%d", %s, "components":[{"type":"Image","fields":{"color":[%s]}}], "children":[%s]}',
                                  i, R(4, ROWS * ROW_H - ROW_H * i + 4, 392, ROW_H - 8), shade,
                                  text_node("label", 16, 12, 300, 30, "row " .. i, 20))
  end
  return table.concat(out, ",")
end

local function scene()
  return [[{"nodes":[{"name":"DemoUICamera","components":[{"type":"Camera"}]},
   {"name":"DemoUI", ]] .. R(0, 0, 960, 540) .. [[,
   "components":[{"type":"Canvas","fields":{"sortingOrder":10,"worldCamera":{"node":"DemoUICamera"}}}],
   "children":[
    {"name":"EventSystem","components":[{"type":"EventSystem"}]},
    {"name":"bg", ]] .. R(0, 0, 960, 540) .. [[, "components":[{"type":"Image","fields":{"color":[0.12,0.14,0.18]}}]},
    ]] .. text_node("title", 40, 480, 880, 40, "conch demo: a button, a scroll list, a text field", 26) .. [[,
    {"name":"send", ]] .. R(40, 400, 220, 56) .. [[, "components":[{"type":"Image","fields":{"color":[0.9,0.6,0.1]}},{"type":"Button"}],
     "children":[]] .. text_node("label", 14, 14, 200, 30, "send a frame", 22, "0,0,0") .. [[]},
    ]] .. text_node("status", 290, 412, 640, 30, "no frame sent yet", 20) .. [[,
    {"name":"list", ]] .. R(40, 40, 400, VIEW_H) .. [[,
     "components":[{"type":"Image","fields":{"color":[0.2,0.22,0.28]}},{"type":"Mask"},
       {"type":"JScrollRect","fields":{"content":{"node":"DemoUI/list/content"},"viewport":{"node":"DemoUI/list"},"horizontal":false}}],
     "children":[{"name":"content", ]] .. R(0, VIEW_H - ROWS * ROW_H, 400, ROWS * ROW_H) .. [[,
       "components":[{"type":"Image","fields":{"color":[0.2,0.22,0.28]}}], "children":[]] .. rows() .. [[]}]},
    {"name":"field", ]] .. R(480, 300, 440, 56) .. [[,
     "components":[{"type":"Image","fields":{"color":[0.95,0.95,0.9]}},
       {"type":"InputField","fields":{"textComponent":{"node":"DemoUI/field/text"},"placeholder":{"node":"DemoUI/field/placeholder"}}},
       {"type":"InputDelEmoji","fields":{"input":{"node":"DemoUI/field"},"tex":{"node":"DemoUI/done"},"tex1":{"node":"DemoUI/typed"}}}],
     "children":[]] .. text_node("text", 12, 12, 420, 32, "", 22, "0,0,0") .. [[,
       ]] .. text_node("placeholder", 12, 12, 420, 32, "type here (no emoji)", 22, "0.5,0.5,0.5") .. [[]},
    ]] .. text_node("typed", 480, 250, 440, 30, "", 20) .. [[,
    ]] .. text_node("done", 480, 200, 440, 30, "", 20, "0.6,1,0.6") .. [[,
    {"name":"sparks", ]] .. R(700, 50, 4, 4) .. [[,
     "components":[{"type":"ParticleSystem","fields":{"seed":11,"prewarm":true,"duration":2,"rateOverTime":45,"startSpeed":110,"startLifetime":1.1,
         "startSize":9,"startColor":[1,0.62,0.18,1],"spread":70,"radius":6,"maxParticles":200,
         "trails":true,"trailLifetime":0.12,"trailWidth":0.35}},
       {"type":"ParticleSystemRenderer"},{"type":"UiParticle"}]}
   ]}]}]]
end

-- Builds the UI; the button sends frames on `net`.
function demo_ui.show(net)
  assert(engine.SceneLoader.LoadString(scene()))
  status = engine.Node.Find("status"):GetComponent("Text")
  done_label = engine.Node.Find("done"):GetComponent("Text")
  local button = engine.Node.Find("send"):GetComponent("Button")
  button.onClick:AddListener(function()
    sent = sent + 1
    local body = "pressed " .. sent
    net:sendSocket(2001, {0, 0, 0, 0}, body)
    status.text = "sent frame 2001: " .. body
    print("demo ui: sent frame 2001 \"" .. body .. "\"")
  end)
  engine.Node.Find("field"):GetComponent("InputField").onEndEdit:AddListener(function(text)
    edited = true
    print("demo ui: the field holds \"" .. text .. "\"")
  end)
  -- Frames from the next one: press the button, drag the list up, type into the field.
  engine.TestInput.Schedule(table.concat({
    '5 click 150 428',
    '10 drag 0 240 100 240 280 8',
    '25 click 700 328',
    '26 type "hello \\u{1F600}conch \\u{2705}!"',
    '27 key return',
  }, "\n"))
end

-- The game's receive callback hands every reply here; true when it was the button's.
function demo_ui.reply(proto, body)
  if proto ~= 2002 or not status then return false end
  replied = true
  status.text = "reply 2002: " .. body
  print("demo ui: reply 2002 \"" .. body .. "\"")
  return true
end

function demo_ui.done() return replied and edited end

return demo_ui
