#include "shell/script_host/gen_config.h"

#include <algorithm>

namespace shell {

// Engine classes by their script names. A new engine class that scripts should name goes here.
const std::vector<std::string> CustomGenConfig::LuaCallCSharp = {
    // core
    "engine.Object", "engine.Node", "engine.Component", "engine.Transform", "engine.RectTransform",
    "engine.Time", "engine.Log", "engine.Application", "engine.Screen", "engine.SystemInfo",
    // math values
    "engine.Vec2", "engine.Vec3", "engine.Vec4", "engine.Quat", "engine.Color", "engine.Rect", "engine.Ray",
    "engine.Bounds", "engine.LayerMask",
    // content and data
    "engine.Bundle", "engine.Resources", "engine.TextAsset", "engine.Prefs", "engine.WebForm",
    "engine.SceneManager",
    // animation, effects, rendering
    "engine.Animator", "engine.AnimationClip", "engine.ParticleSystem", "engine.ParticleSystemRenderer",
    "engine.Renderer", "engine.SpriteRenderer", "engine.Sprite", "engine.Material", "engine.Texture",
    "engine.Mesh", "engine.Camera", "engine.Bounds", "engine.PolygonCollider2D", "engine.Random",
    // UI
    "engine.Canvas", "engine.CanvasScaler", "engine.Text", "engine.Image", "engine.RawImage",
    "engine.Button", "engine.Toggle", "engine.ToggleGroup", "engine.Slider", "engine.InputField",
    "engine.ScrollRect", "engine.Dropdown", "engine.DropdownOption", "engine.Font", "engine.EventSystem",
    "engine.PointerEventData", "engine.AxisEventData",
    // input, audio
    "engine.Input", "engine.Touch", "engine.AudioClip", "engine.AudioSource",
    // frame tasks
    "engine.WaitForSeconds", "engine.AsyncOperation",
};

const std::vector<std::string> CustomGenConfig::TweenList = {
    "engine.Tween", "engine.Tweener", "engine.Sequence", "engine.Ease", "engine.LoopType", "engine.TweenExtensions",
};

const std::vector<std::string> CustomGenConfig::CSharpCallLua = {
    "void()",
    "void(string)",
    "void(float)",
    "void(int32)",
    "void(bool, int32, int32)",
    "void(engine.AudioClip)",
    "void(engine.WebRequest, float)",
    "void(int32, list<int32>, string)",
    "void(engine.Node)",
    "void(engine.Node, engine.PointerEventData)",
    "void(engine.PointerEventData)",
    "void(engine.AxisEventData)",
    "double(double, double)",
    "void(double)",
    "void(engine.Sprite)",
    "void(engine.Vec2)",
    "void(bool)",
    "void(string, string, string, string)",
    "void(engine.TrackEntry)",
};

// Host-side members of engine classes: the desktop host reports app pause and focus; scripts
// only receive them.
const std::vector<std::vector<std::string>> CustomGenConfig::BlackList = {
    {"engine.Application", "SetPaused", "bool"},
    {"engine.Application", "SetFocused", "bool"},
};

const std::vector<std::string> ZGenConfig::LuaCallCSharp = {
    "engine.SpriteState", "engine.CanvasRenderer", "engine.WebRequest", "engine.CanvasGroup",
    "engine.AudioListener", "engine.Canvas", "engine.EventSystem",
};
const std::vector<std::string> ZGenConfig::CSharpCallLua = {};
const std::vector<std::vector<std::string>> ZGenConfig::BlackList = {};
const std::vector<std::string> ZGenConfig::ReflectionUseLua = {
    "engine.AudioSource", "engine.SystemInfo", "engine.SystemInfo", "engine.SystemLanguage", "engine.MeshCollider",
};

luab::ExposureConfig ScriptExposure() {
  luab::ExposureConfig config;
  for (const auto* list : {&CustomGenConfig::LuaCallCSharp, &CustomGenConfig::TweenList, &ZGenConfig::LuaCallCSharp,
                           &ZGenConfig::ReflectionUseLua})
    for (const auto& type : *list)
      if (std::find(config.exposed_types.begin(), config.exposed_types.end(), type) == config.exposed_types.end())
        config.exposed_types.push_back(type);
  config.black_list = CustomGenConfig::BlackList;
  config.black_list.insert(config.black_list.end(), ZGenConfig::BlackList.begin(), ZGenConfig::BlackList.end());
  return config;
}

}  // namespace shell
