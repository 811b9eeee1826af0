-- The demo's hero screen: a portrait UI adapted to the screen (CanvasAdjustor), a carousel of
-- heroes that turns by itself and follows drags, a bold title and the frame-rate label.
local screens = {}

local function hero(i)
  return string.format([[
    {"name": "hero%d", "rect": {"sizeDelta": [100, 160]}, "components": [{"type": "MyEnhanceItem"}],
     "children": [{"name": "%d", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "children": [
         {"name": "body", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          "components": [{"type": "SkeletonGraphic", "fields": {"color": [1, 1, 1]}}]},
         {"name": "eff_Hero_Ani", "active": false, "rect": {"anchoredPosition": [0, 90], "sizeDelta": [80, 12]},
          "components": [{"type": "Image", "fields": {"color": [1, 0.85, 0.2]}}]}]}]}]], i, 1 + i)
end

function screens.show()
  local heroes, refs = {}, {}
  for i = 0, 4 do
    heroes[#heroes + 1] = hero(i)
    refs[#refs + 1] = string.format([[{"node": "HeroUI/Canvas/carousel/items/hero%d"}]], i)
  end
  local root = assert(engine.SceneLoader.LoadString([[{"nodes": [{"name": "HeroUI",
   "components": [{"type": "CanvasAdjustor"}], "children": [
    {"name": "Camera", "components": [{"type": "Camera"}]},
    {"name": "Canvas", "components": [
       {"type": "Canvas", "fields": {"worldCamera": {"node": "HeroUI/Camera"}, "sortingOrder": 200}},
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
           "startCenterIndex": 2, "cellWidth": 120, "turnTime": 2,
           "listItems": []] .. table.concat(refs, ",") .. [[]}}],
       "children": [{"name": "items", "rect": {}, "children": []] .. table.concat(heroes, ",") .. [[]}]}]},
    {"name": "MaskLayer", "components": [{"type": "Canvas", "fields": {"sortingOrder": 210}},
       {"type": "CanvasScaler", "fields": {"referenceResolution": [640, 1136]}}],
     "children": [
      {"name": "imgBgMask_L", "active": false, "rect": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "pivot": [1, 0.5], "sizeDelta": [2000, 2000]},
       "components": [{"type": "Image", "fields": {"color": [0.05, 0.05, 0.06]}}]},
      {"name": "imgBgMask_R", "active": false, "rect": {"anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "pivot": [0, 0.5], "sizeDelta": [2000, 2000]},
       "components": [{"type": "Image", "fields": {"color": [0.05, 0.05, 0.06]}}]}]}]}]}]]))[1]
  root:Find("Canvas/title"):GetComponent(shell.BoldTextEffect):SetText("Heroes <b>of conch</b>")
  local control = engine.Node.new("HeroControl"):AddComponent(shell.EnhanceControl)
  control:SetCallback(function(idx) print("screens: hero " .. idx .. " in the centre") end, function() end)
  control:OnStart(false)
  return root
end

return screens
