#include "engine/core/component_registry.h"
#include "engine/media/media_components.h"
#include "engine/media/camera_audio_physics_components.h"
#include "engine/particles/particle_components.h"
#include "engine/ui/ui_components.h"

namespace engine {

// Every engine module with component types adds its registration here.
void RegisterEngineComponents(ComponentRegistry& registry) {
  RegisterUiComponents(registry);
  RegisterMediaComponents(registry);
  RegisterCameraAudioPhysicsComponents(registry);
  RegisterParticleComponents(registry);
}

}  // namespace engine
