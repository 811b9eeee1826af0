#pragma once
// Scroll views, small controls and text input helpers: component types and their scene fields.
//   JScrollRect       the ScrollRect fields, minScale, maxScale
//   NewScrollRect     the ScrollRect fields
//   NestedScrollRect  anotherScrollRect (node with a scroll view), thisIsUpAndDown
//   RadioButtonGroup  defaultColor, outline, defaultOutlineColor, highlightColor,
//                     highlightOutlineColor (toggleList and textList are set at run time)
//   Stepper           pageCurValue, pageTotalValue
//   ProgressBar       type, lrDirection
//   UITextAnimation   targetTxt (node with a Text), fontSize1, fontSize2, durationTime
//   InputDelEmoji     input, tex, tex1 (nodes)
//   InputFieldPlaceHolderControl  inputField, placeholder (nodes)
// Calling it also links their Lua classes (shell.JScrollRect, ...) into the program.

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterUiControlsComponents(engine::ComponentRegistry& registry);

}  // namespace shell
