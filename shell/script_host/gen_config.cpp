#include "shell/script_host/gen_config.h"

#include <algorithm>

namespace shell {

// Engine classes by their script names: only classes the engine layer binds (the exposure test
// holds the lists to that). An engine class gets its line here together with its binding.
const std::vector<std::string> CustomGenConfig::LuaCallCSharp = {
    "engine.Object", "engine.Node", "engine.Component", "engine.Time", "engine.Log", "engine.Application",
    "engine.Vec2", "engine.Vec3", "engine.Bundle",
    // map media
    "engine.Bounds", "engine.PolygonCollider2D", "engine.Random", "engine.Sprite", "engine.SpriteRenderer",
    "engine.Animator",
    // UI
    "engine.Color", "engine.Rect", "engine.Text", "engine.Image",
    "engine.RawImage", "engine.Button", "engine.Toggle", "engine.ToggleGroup", "engine.Slider",
    "engine.InputField", "engine.ScrollRect", "engine.EventSystem", "engine.PointerEventData",
    "engine.AxisEventData", "engine.Input", "engine.Touch", "engine.AudioClip",
    "engine.Graphic", "engine.Selectable", "engine.Outline", "engine.ButtonClickedEvent", "engine.ToggleEvent",
    "engine.SliderEvent", "engine.ScrollRectEvent", "engine.InputFieldEvent", "engine.MoveDirection",
    "engine.TouchPhase", "engine.TestInput", "engine.SceneLoader",
    // the local stand-ins of the outside services (platform services)
    "engine.LocalServices",
    // media
    "engine.Camera", "engine.CanvasScaler", "engine.AudioSource", "engine.Ray", "engine.RaycastHit",
    "engine.AnimationCurve", "engine.SkeletonGraphic", "engine.Texture",
    // particles
    "engine.ParticleSystem", "engine.ParticleSystemRenderer", "engine.Material", "engine.MaskableGraphic",
    "engine.RectMask2D",
};

// The tween facility has no script binding yet.
const std::vector<std::string> CustomGenConfig::TweenList = {};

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

// Names not implemented yet are kept, so that a class arriving later is held to its binding.
const std::vector<std::string> CustomGenConfig::ShellClasses = {
    // script host
    "shell.LuaManager", "shell.LuaEnv", "shell.omvek.XXTEA", "shell.omvek.Signature", "shell.FileDecrypt",
    "shell.Util",
    // transport
    "shell.GZipUtil", "shell.NetworkManager", "shell.ByteStream", "shell.SocketRequest", "shell.HttpRequest",
    "shell.SocketEvent", "shell.MsgEntry",
    // start-up and content update
    "shell.DownloadResume", "shell.Ver", "shell.AppVersion", "shell.FileUtil", "shell.omvek.FileUtil",
    "shell.VersionCheck", "shell.VersionUI",
    // platform services
    "shell.SdkManager", "shell.SdkUtil", "shell.MoPubSdk",
    // chat
    "shell.SendBirdChat",
    // UI toolkit
    "shell.JButton", "shell.JButtonNoAni", "shell.ExtentionButton", "shell.Button4Tips", "shell.JPointerDown",
    "shell.EventTriggerListener", "shell.JScrollRect", "shell.RadioButtonGroup", "shell.Stepper",
    "shell.TiledImage", "shell.ProgressBar", "shell.EnhanceControl", "shell.RevisedAudioSource",
    "shell.PhysicsExtend",
    "shell.NestedScrollRect", "shell.NewScrollRect", "shell.UITextAnimation", "shell.InputDelEmoji",
    "shell.InputFieldPlaceHolderControl",
    "shell.PhysicsExtend", "shell.CanvasAdjustor", "shell.PlayAudioEffect", "shell.KeyTouchListener",
    "shell.OpenGMControl", "shell.FPS", "shell.BoldTextEffect", "shell.CarouselView", "shell.CarouselItem",
    "shell.MyEnhanceItem", "shell.CarouselDragArea",
    // effects and map movement
    "shell.Scripts.CityWaypoint.WaypointNav2D", "shell.Scripts.Sprite2dAnimator.AnimationFrame",
    "shell.Scripts.Sprite2dAnimator.BaseAnimator", "shell.Scripts.Sprite2dAnimator.SpriteAnimation",
    "shell.Scripts.Sprite2dAnimator.SpriteAnimator", "shell.Scripts.Sprite2dAnimator.SpriteAnimatorEvent",
    "shell.Scripts.Sprite2dAnimator.SpriteAnimatorEventInfo",
    "shell.SpineUtil", "shell.UiParticle", "shell.ZombieNav", "shell.HeroAnimtionEvent", "shell.RouglikeAnimtionEvent",
    "shell.TransformExtention", "shell.RectTransformExtention", "shell.AnimatorExtention", "shell.ObjectExtention",
};

const std::vector<std::string> ZGenConfig::LuaCallCSharp = {"engine.WebRequest"};
const std::vector<std::string> ZGenConfig::CSharpCallLua = {};
const std::vector<std::vector<std::string>> ZGenConfig::BlackList = {};
const std::vector<std::string> ZGenConfig::ReflectionUseLua = {};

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
