#pragma once
// Registers the engine's UI component types and their scene fields:
//   Canvas       sortingOrder (whole number), overrideSorting, worldCamera (node with a Camera)
//   CanvasScaler referenceResolution ([w,h]), matchWidthOrHeight
//   SkeletonGraphic color, timeScale, animation, material (asset)
//   Image        color ([r,g,b] or [r,g,b,a]), raycastTarget, tiled, sprite (asset)
//   RawImage     color, raycastTarget, uvRect ([x,y,w,h]), texture (asset)
//   Text         text, color, fontSize, raycastTarget, supportRichText, truncate (vertical)
//   Outline      effectColor, effectDistance ([x,y]), useGraphicAlpha
//   Mask         showMaskGraphic
//   Button       interactable, onClick (listener calls)
//   Toggle       isOn, interactable, group (node with a ToggleGroup), graphic (node), onValueChanged
//                (listener calls; so are the other controls' onValueChanged and onEndEdit)
//   ToggleGroup  allowSwitchOff
//   Slider       minValue, maxValue, value (fields apply in the order given: range before value),
//                interactable, fillRect (node reference)
//   ScrollRect   content, viewport (nodes), horizontal, vertical, clamped, scrollSensitivity
//   InputField   text, characterLimit, interactable, textComponent, placeholder (nodes),
//                onValueChanged, onEndEdit
//   EventTrigger (no fields)
//   EventSystem  dragThreshold

namespace engine {

class ComponentRegistry;

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace engine
