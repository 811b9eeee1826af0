#pragma once
// Registers the engine's camera, audio and collider component types and their scene fields:
//   Camera          viewport ([x,y,w,h], normalised), depth
//   AudioSource     clip (audio clip asset)
//   BoxCollider     center ([x,y,z]), size ([x,y,z])
//   SphereCollider  center, radius

namespace engine {

class ComponentRegistry;

void RegisterCameraAudioPhysicsComponents(ComponentRegistry& registry);

}  // namespace engine
