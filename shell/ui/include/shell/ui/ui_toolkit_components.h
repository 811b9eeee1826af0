#pragma once
// Registers the UI toolkit's component types and their scene fields (the buttons inherit the
// engine Button's interactable and onClick):
//   JButton               audioClip (audio clip asset), bDoRepeatClick, scaleNum
//   JButtonNoAni          audioClip, bDoRepeatClick
//   ExtentionButton       audioClip, isScale, scaleNum
//   Button4Tips, JPointerDown, RecordBtnDestroy, EventTriggerListener (no fields)
// Linking this also brings the toolkit's Lua surface (shell.Util's UI statics, the classes
// above) into the program.

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterUiToolkitComponents(engine::ComponentRegistry& registry);

}  // namespace shell
