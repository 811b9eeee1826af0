-- A small UI driven by `conch run --input`: a JButton that counts its sends behind the click
-- debounce, a pad with an event listener, and a scroll list whose rows carry listeners.
local canvas = assert(engine.SceneLoader.LoadString([[{"nodes": [{"name": "UI",
 "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [480, 320]},
 "components": [{"type": "Canvas"}],
 "children": [
  {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
  {"name": "bg", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
   "components": [{"type": "Image", "fields": {"color": [0.15, 0.18, 0.25]}}]},
  {"name": "btnSend", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [100, 60], "sizeDelta": [160, 60]},
   "components": [{"type": "Image", "fields": {"color": [0.95, 0.6, 0.15]}}, {"type": "JButton"}],
   "children": [{"name": "label", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"type": "Text", "fields": {"text": "send", "fontSize": 20, "color": [0, 0, 0]}}]}]},
  {"name": "pad", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [100, 200], "sizeDelta": [160, 120]},
   "components": [{"type": "Image", "fields": {"color": [0.3, 0.7, 0.4]}}],
   "children": [{"name": "padLabel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"type": "Text", "fields": {"text": "pad", "fontSize": 16, "color": [0, 0, 0]}}]}]},
  {"name": "list", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [300, 20], "sizeDelta": [160, 280]},
   "components": [{"type": "Image", "fields": {"color": [0.2, 0.2, 0.2]}}, {"type": "Mask"},
                  {"type": "ScrollRect", "fields": {"content": {"node": "UI/list/content"}, "horizontal": false, "clamped": false}}],
   "children": [{"name": "content", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [160, 280]},
     "components": [{"type": "Image", "fields": {"color": [0.25, 0.25, 0.3]}}]}]}
 ]}]}]]))[1]

local ui = {}
shell.Util.RegisterChild(canvas, "btnSend;btnSend/label;pad;pad/padLabel;list/content", ui)
shell.Util.isDoClickDetection(true)

local sends = 0
local send = ui.btnSend:GetComponent(shell.JButton)
send.onClickHanlder = function(name)
  sends = sends + 1
  ui.label:GetComponent("Text").text = name .. " " .. sends
end

shell.Util.AddClick(ui.pad, function(go, e)
  ui.padLabel:GetComponent("Text").text = go.name .. " clicked at " .. math.floor(e.position.x) .. "," .. math.floor(e.position.y)
end, "Click")

-- Rows: the second carries a listener, so a drag on it moves nothing.
local rows = {}
for i = 1, 4 do
  local row = engine.Node.new("row" .. i, ui.content)
  local img = row:AddComponent("Image")
  img.color = engine.Color.new(0.4 + 0.1 * i, 0.4, 0.8, 1)
  row.anchorMin = engine.Vec2.new(0, 0)
  row.anchorMax = engine.Vec2.new(0, 0)
  row.pivot = engine.Vec2.new(0, 0)
  row.sizeDelta = engine.Vec2.new(140, 60)
  row.anchoredPosition = engine.Vec2.new(10, 280 - 70 * i)
  rows[i] = row
end
local drags = 0
shell.Util.AddClick(rows[2], function(e) drags = drags + 1 end, "BeginDrag")
local comps = {}
shell.Util.RegisterComponents(canvas, "Canvas;ScrollRect@list", comps)
local scroll = comps.list_ScrollRect

function report()
  print("ui-toolkit: sends " .. sends .. ", list at " .. ui.content.anchoredPosition.y .. ", listener drags " .. drags
        .. ", scale " .. string.format("%.3f", ui.btnSend.localScale.x))
end
shell.LuaManager.setScheduler(function()
  if engine.Time.frameCount == 270 then report() end
end)
assert(scroll ~= nil and comps.Canvas ~= nil)
print("ui-toolkit ready")
