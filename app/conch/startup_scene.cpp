/*
 * Brings an app up inside a world and reads its loading panel back out. StartApp registers the
 * component types and sets the app version before it loads a scene, since the scene names those
 * types and may hold the version check. ReadPanel finds its nodes by name, so it serves a
 * package's own scene as well as the built-in one, as long as the names agree. StopApp ends the
 * script runtime after the last frame.
 */
#include "startup_scene.h"

#include <filesystem>

#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_components.h"
#include "shell/chat/send_bird_chat.h"
#include "shell/effects/effects.h"
#include "shell/map_movement/map_movement.h"
#include "shell/platform_services/sdk_manager.h"
#include "shell/script_host/lua_manager.h"
#include "shell/startup/startup_components.h"
#include "shell/startup/version_check.h"
#include "shell/transport/network_manager.h"
#include "shell/ui/ui_toolkit_components.h"
#include "shell/ui/ui_controls.h"

namespace conch {

// ReadPanel looks up "LoadingPanel", "stateLbl", "speedLbl" and "Slider" by these exact names; a
// renamed node would simply vanish from the terminal view.
const char* const kBuiltInStartScene = R"({
  "nodes": [
    {"name": "Startup", "components": [{"type": "VersionCheck"}]},
    {"name": "LoadingPanel",
     "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
     "components": [{"type": "Canvas", "fields": {"sortingOrder": 100}}],
     "children": [
       {"name": "stateLbl", "components": [{"type": "Text", "fields": {"text": ""}}]},
       {"name": "speedLbl", "components": [{"type": "Text", "fields": {"text": ""}}]},
       {"name": "Slider", "components": [{"type": "Slider", "fields": {"value": 0}}]},
       {"name": "btnRetry", "components": [{"type": "Button"}]},
       {"name": "EventSystem", "components": [{"type": "EventSystem"}]}
     ]}
  ]
})";

namespace {

void RegisterComponents() {
  // The registry is shared by the whole process, while StartApp may run many times in it, as in
  // the host's tests. The flag lets only the first call register; being a plain bool, it expects
  // calls from one thread at a time.
  static bool done = false;
  if (done) return;
  done = true;
  shell::RegisterStartupComponents(engine::ComponentRegistry::Global());
  // Also links the transport, so that its Lua surface (shell.NetworkManager, ...) is in the program.
  shell::RegisterTransportComponents(engine::ComponentRegistry::Global());
  shell::RegisterChatComponents(engine::ComponentRegistry::Global());
  // The UI toolkit's components for scene data, and its Lua surface (shell.Util's UI statics, ...).
  shell::RegisterUiToolkitComponents(engine::ComponentRegistry::Global());
  shell::RegisterMapMovementComponents(engine::ComponentRegistry::Global());
  shell::RegisterEffectsComponents(engine::ComponentRegistry::Global());
  shell::RegisterPlatformServicesComponents(engine::ComponentRegistry::Global());
  shell::RegisterUiControlsComponents(engine::ComponentRegistry::Global());
}

}  // namespace

std::string StartApp(engine::World& world, const RunOptions& options) {
  RegisterComponents();
  // A static, so it is set anew on each start and no version lingers from an earlier run in the
  // process. The fallback serves options that did not come from ParseRunOptions, which refuses an
  // empty version.
  shell::VersionCheck::runningAppVersion = options.app_version.empty() ? "1.0" : options.app_version;
  std::filesystem::path own = options.package / "start_scene.json";
  std::error_code ec;
  // With an error code, exists does not throw: a path that cannot be checked counts as absent and
  // the built-in scene loads. A scene file that exists but fails to load is an error, with no
  // fallback.
  engine::SceneLoadResult result = std::filesystem::exists(own, ec)
                                       ? engine::SceneLoader::LoadFile(world, own)
                                       : engine::SceneLoader::LoadString(world, kBuiltInStartScene, "built-in start scene");
  return result.error;
}

void StopApp() {
  // The host gets here after a failed start too, when there may be no runtime to close.
  if (shell::LuaManager::luaEnv) shell::LuaManager::luaEnv->Dispose();
}

PanelState ReadPanel(engine::World& world) {
  PanelState panel;
  // Looked up again on each call, so no node pointer outlives a scene change. Without a panel the
  // result stays invisible, and TerminalView::Draw then prints nothing.
  engine::Node* root = engine::Node::FindActive(world, "LoadingPanel");
  if (!root) return panel;
  panel.visible = true;
  // The update screen switches lines off through their components (a hidden speed line), not
  // only through their nodes.
  auto text_of = [&](const char* name) -> std::string {
    // A missing node, a node without a Text and a switched-off Text all read as an empty string.
    engine::Node* n = root->Find(name);
    auto* text = n ? n->GetComponent<engine::Text>() : nullptr;
    return text && text->IsActiveAndEnabled() ? text->GetText() : std::string();
  };
  panel.state = text_of("stateLbl");
  panel.speed = text_of("speedLbl");
  if (engine::Node* s = root->Find("Slider"))
    if (auto* slider = s->GetComponent<engine::Slider>(); slider && slider->IsActiveAndEnabled())
      panel.progress = slider->NormalizedValue();
  return panel;
}

}  // namespace conch
