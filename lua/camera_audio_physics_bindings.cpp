// The engine's media types for scripts: cameras, canvas scalers, audio sources, rays and hits,
// animation curves, the skeletal UI graphic stand-in and textures.

#include <memory>
#include <vector>

#include "engine/core/animation_curve.h"
#include "engine/core/assets.h"
#include "engine/core/node.h"
#include "engine/media/audio_source.h"
#include "engine/media/camera.h"
#include "engine/media/physics.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/graphic.h"
#include "engine/ui/skeleton_graphic.h"
#include "lua/classes.h"

namespace luab {

// Where a class has a bound base, the base is the second type argument, so a camera finds
// engine.Component members such as node and enabled through the base chain. A Property given only
// a getter is read-only for scripts: InstanceNewIndex refuses an assignment to it.
void BindEngineCameraAudioPhysics(Binder& b) {
  b.Class<engine::Camera, engine::Component>("engine.Camera")
      .Property("rect", &engine::Camera::Viewport, &engine::Camera::SetViewport)
      .Property("pixelRect", &engine::Camera::PixelRect)
      .Property("depth", &engine::Camera::Depth, &engine::Camera::SetDepth);
  b.Class<engine::CanvasScaler, engine::Component>("engine.CanvasScaler")
      .Property("referenceResolution", &engine::CanvasScaler::ReferenceResolution,
                &engine::CanvasScaler::SetReferenceResolution)
      .Property("matchWidthOrHeight", &engine::CanvasScaler::MatchWidthOrHeight,
                &engine::CanvasScaler::SetMatchWidthOrHeight);
  b.Class<engine::AudioSource, engine::Component>("engine.AudioSource")
      .Property("clip", &engine::AudioSource::Clip, &engine::AudioSource::SetClip)
      .Property("isPlaying", &engine::AudioSource::IsPlaying)
      .Property("playCount", &engine::AudioSource::PlayCount)
      .Method("Play", &engine::AudioSource::Play)
      .Method("Stop", &engine::AudioSource::Stop);
  b.Class<engine::Ray>("engine.Ray")
      .Constructor<engine::Vec3, engine::Vec3>()
      .Field("origin", &engine::Ray::origin)
      .Field("direction", &engine::Ray::direction);
  // The node is fetched through h.node.Get() on every read, not once when the hit is made, so a
  // script that keeps a hit should test node again before each use.
  b.Class<engine::RaycastHit>("engine.RaycastHit")
      .Field("point", &engine::RaycastHit::point)
      .Field("normal", &engine::RaycastHit::normal)
      .Field("distance", &engine::RaycastHit::distance)
      .Property("node", [](engine::RaycastHit& h) { return h.node.Get(); });
  b.Class<engine::AnimationCurve>("engine.AnimationCurve")
      // new() or new({time, value, inTangent, outTangent, ...}); nil for a bad list.
      .Static("new",
              [](std::optional<std::vector<double>> numbers) -> std::shared_ptr<engine::AnimationCurve> {
                // A missing list gives an empty curve. For a rejected list the curve is dropped
                // and a null pointer returned, which PushPlainObject turns into nil.
                auto curve = std::make_shared<engine::AnimationCurve>();
                if (numbers && !engine::AnimationCurve::FromNumbers(*numbers, *curve)) return nullptr;
                return curve;
              })
      .Method("Evaluate", &engine::AnimationCurve::Evaluate)
      .Method("AddKey",
              [](engine::AnimationCurve& c, float time, float value, std::optional<float> in_tangent,
                 std::optional<float> out_tangent) {
                // Left-out tangents become 0: curve:AddKey(1, 2) adds the key {1, 2, 0, 0}.
                c.AddKey({time, value, in_tangent.value_or(0), out_tangent.value_or(0)});
              })
      .Property("length", [](engine::AnimationCurve& c) { return static_cast<int64_t>(c.Keys().size()); });
  // The base is found by its C++ type, when the class is declared or later in Registry::Finish, so
  // it does not matter whether engine::Graphic is bound before or after this class.
  b.Class<engine::SkeletonGraphic, engine::Graphic>("engine.SkeletonGraphic")
      .Property("timeScale", &engine::SkeletonGraphic::TimeScale, &engine::SkeletonGraphic::SetTimeScale)
      .Property("animationTime", &engine::SkeletonGraphic::AnimationTime)
      .Property("animation", &engine::SkeletonGraphic::AnimationName,
                &engine::SkeletonGraphic::SetAnimationName);
  // wrapRepeat reduces the wrap mode to a bool: true for Repeat, false for any other mode. None of
  // the three properties has a setter.
  b.Class<engine::Texture, engine::Object>("engine.Texture")
      .Property("width", [](engine::Texture& t) { return t.width; })
      .Property("height", [](engine::Texture& t) { return t.height; })
      .Property("wrapRepeat", [](engine::Texture& t) { return t.wrap == engine::Texture::WrapMode::Repeat; });
}

}  // namespace luab
