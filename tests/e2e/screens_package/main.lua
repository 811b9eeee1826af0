-- A portrait screen adapted to a wide tablet: a camera narrowed to a 9:16 column, a canvas drawn
-- by it, side masks, a carousel of five heroes turned by scripted drags, a bold title and the
-- frame-rate label.
local heroes = {}
for i = 0, 4 do
  heroes[#heroes + 1] = string.format([[
    {"name": "hero%d", "rect": {"sizeDelta": [100, 160]}, "components": [{"type": "MyEnhanceItem"}],
     "children": [{"name": "%d", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "children": [
         {"name": "body", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          "components": [{"type": "SkeletonGraphic", "fields": {"color": [%.2f, 0.6, 0.9]}}]},
         {"name": "eff_Hero_Ani", "active": false, "rect": {"anchoredPosition": [0, 90], "sizeDelta": [80, 12]},
          "components": [{"type": "Image", "fields": {"color": [1, 0.85, 0.2]}}]},
         {"name": "eff_Hero_Ani_other", "active": false, "rect": {"anchoredPosition": [0, -90], "sizeDelta": [80, 12]},
          "components": [{"type": "Image", "fields": {"color": [1, 0.85, 0.2]}}]}]}]}]], i, 10 + i, 0.4 + 0.12 * i)
end
local refs = {}
for i = 0, 4 do refs[#refs + 1] = string.format([[{"node": "UIRoot/Canvas/carousel/items/hero%d"}]], i) end

local scene = [[{"nodes": [{"name": "UIRoot", "components": [{"type": "CanvasAdjustor"}], "children": [
  {"name": "Camera", "components": [{"type": "Camera"}]},
  {"name": "Canvas", "components": [
     {"type": "Canvas", "fields": {"worldCamera": {"node": "UIRoot/Camera"}}},
     {"type": "CanvasScaler", "fields": {"referenceResolution": [640, 1136]}}],
   "children": [
    {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
    {"name": "bg", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"type": "Image", "fields": {"color": [0.16, 0.2, 0.3]}}]},
    {"name": "title", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "anchoredPosition": [20, -40], "sizeDelta": [-40, 60]},
     "components": [{"type": "Text", "fields": {"fontSize": 40}}, {"type": "BoldTextEffect"}]},
    {"name": "fps", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [20, 20], "sizeDelta": [300, 80]},
     "components": [{"type": "Text", "fields": {"fontSize": 22}}, {"type": "FPS"}]},
    {"name": "carousel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"type": "Image", "fields": {"color": [0, 0, 0, 0]}}, {"type": "CarouselDragArea"},
       {"type": "CarouselView", "fields": {
         "positionCurve": [0, -0.5, 1, 1, 1, 0.5, 1, 1],
         "scaleCurve": [0, 0.5, 0, 0, 0.5, 1.2, 0, 0, 1, 0.5, 0, 0],
         "startCenterIndex": 2, "cellWidth": 120, "turnTime": 30,
         "listItems": []] .. table.concat(refs, ",") .. [[]}}],
     "children": [{"name": "items", "rect": {}, "children": []] .. table.concat(heroes, ",") .. [[]}]}
   ]},
  {"name": "MaskLayer", "components": [{"type": "Canvas", "fields": {"sortingOrder": 10}},
     {"type": "CanvasScaler", "fields": {"referenceResolution": [640, 1136]}}],
   "children": [
    {"name": "imgBgMask_L", "active": false, "rect": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "pivot": [1, 0.5], "sizeDelta": [400, 2000]},
     "components": [{"type": "Image", "fields": {"color": [0.05, 0.05, 0.06]}}]},
    {"name": "imgBgMask_R", "active": false, "rect": {"anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "pivot": [0, 0.5], "sizeDelta": [400, 2000]},
     "components": [{"type": "Image", "fields": {"color": [0.05, 0.05, 0.06]}}]}]}
]}]}]]
local root = assert(engine.SceneLoader.LoadString(scene))[1]

local title = root:Find("Canvas/title"):GetComponent(shell.BoldTextEffect)
title:SetText("Heroes <b>carousel</b>")

local centres, rotations = {}, {}
local control = engine.Node.new("control"):AddComponent(shell.EnhanceControl)
control:SetCallback(function(idx) centres[#centres + 1] = idx end,
                    function(left, name, child) rotations[#rotations + 1] = (left and "L" or "R") .. child end)

shell.LuaManager.setScheduler(function()
  local frame = engine.Time.frameCount
  -- The adjustor and the canvas settle in the first frames; the carousel starts after them.
  if frame == 3 then control:OnStart(false) end
  if frame == 200 then
    local adjustor = root:GetComponent(shell.CanvasAdjustor)
    local cam = adjustor.m_camera
    print(string.format("screens: centres %s, rotations %d, pad %s, viewport %.3f %.3f, centre %s",
      table.concat(centres, ","), #rotations, tostring(adjustor.m_bPad), cam.rect.x, cam.rect.width,
      shell.CarouselView.GetInstance.curCenterItem.name))
  end
end)
print("screens ready")
