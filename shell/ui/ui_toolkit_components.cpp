/*
 * Registers the toolkit's components by name, with setters for their configurable properties, and
 * then the screen components. One call to RegisterUiToolkitComponents covers the engine's types
 * and both shell sets, in an order that puts inherited entries ahead of the types that need them.
 */
#include "shell/ui/ui_toolkit_components.h"

#include "engine/core/component_registry.h"
#include "lua/exposure.h"
#include "shell/ui/button4_tips.h"
#include "shell/ui/event_trigger_listener.h"
#include "shell/ui/extention_button.h"
#include "shell/ui/j_button.h"
#include "shell/ui/j_button_no_ani.h"
#include "shell/ui/j_pointer_down.h"
#include "shell/ui/record_btn_destroy.h"
#include "shell/ui/ui_screens_components.h"
#include "ui_toolkit_bindings.h"

namespace shell {

LUAB_BINDINGS(BindUiToolkit);

void RegisterUiToolkitComponents(engine::ComponentRegistry& registry) {
  engine::RegisterEngineComponents(registry);
  // Button has to be in the registry by now, as Find's result is dereferenced at once. The
  // reference is used again after further Register calls, so the entry must stay where it is while
  // the registry grows.
  const engine::ComponentType& button = *registry.Find("Button");
  // Written against PressCallbackButton so that one setter serves all three button types.
  auto audio = [](PressCallbackButton& b, engine::AudioClip* clip) { b.audioClip = clip; };
  registry.Register<JButton>("JButton")
      .Inherit(button)
      .AssetRef<engine::AudioClip>("audioClip", audio)
      .Bool("bDoRepeatClick", [](JButton& b, bool v) { b.bDoRepeatClick = v; })
      .Number("scaleNum", [](JButton& b, double v) { b.scaleNum = static_cast<float>(v); });
  registry.Register<JButtonNoAni>("JButtonNoAni")
      .Inherit(button)
      .AssetRef<engine::AudioClip>("audioClip", audio)
      .Bool("bDoRepeatClick", [](JButtonNoAni& b, bool v) { b.bDoRepeatClick = v; });
  registry.Register<ExtentionButton>("ExtentionButton")
      .Inherit(button)
      .AssetRef<engine::AudioClip>("audioClip", audio)
      .Bool("isScale", [](ExtentionButton& b, bool v) { b.isScale = v; })
      .Number("scaleNum", [](ExtentionButton& b, double v) { b.scaleNum = static_cast<float>(v); });
  registry.Register<Button4Tips>("Button4Tips");
  registry.Register<JPointerDown>("JPointerDown");
  registry.Register<RecordBtnDestroy>("RecordBtnDestroy");
  registry.Register<EventTriggerListener>("EventTriggerListener");
  // Has to follow the engine types, because TiledImage looks up RawImage.
  RegisterUiScreensComponents(registry);
}

}  // namespace shell
