/*
 * Binds component and field names to code that applies their values to cameras, audio sources and
 * colliders. Each chain names a type once and then adds one typed setter per field, narrowing
 * doubles to float where the engine stores floats.
 */
#include "engine/media/camera_audio_physics_components.h"

#include "engine/core/component_registry.h"
#include "engine/media/audio_source.h"
#include "engine/media/camera.h"
#include "engine/media/physics.h"

namespace engine {

void RegisterCameraAudioPhysicsComponents(ComponentRegistry& registry) {
  registry.Register<Camera>("Camera")
      .Numbers("viewport", 4, 4,
               [](Camera& c, const std::vector<double>& v) {
                 // The indexing is unchecked, so it relies on the 4, 4 passed to Numbers to hold
                 // the list to four values.
                 c.SetViewport({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                                static_cast<float>(v[3])});
               })
      .Number("depth", [](Camera& c, double v) { c.SetDepth(static_cast<float>(v)); });
  registry.Register<AudioSource>("AudioSource").AssetRef<AudioClip>("clip", [](AudioSource& s, AudioClip* c) {
    s.SetClip(c);
  });
  registry.Register<BoxCollider>("BoxCollider")
      .Vector3("center", [](BoxCollider& c, Vec3 v) { c.center = v; })
      .Vector3("size", [](BoxCollider& c, Vec3 v) { c.size = v; });
  registry.Register<SphereCollider>("SphereCollider")
      .Vector3("center", [](SphereCollider& c, Vec3 v) { c.center = v; })
      .Number("radius", [](SphereCollider& c, double v) { c.radius = static_cast<float>(v); });
}

}  // namespace engine
