#pragma once
// Registers the engine's UI component types and their scene fields:
//   Canvas       sortingOrder (whole number), overrideSorting
//   Image        color ([r,g,b] or [r,g,b,a]), raycastTarget
//   Text         text, color, fontSize, raycastTarget
//   Button       interactable
//   Slider       minValue, maxValue, value (fields apply in the order given: range before value),
//                interactable, fillRect (node reference)
//   EventSystem  (no fields)

namespace engine {

class ComponentRegistry;

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace engine
