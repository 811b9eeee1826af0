#pragma once
// Registers the particle component types and their scene fields:
//   ParticleSystem          seed, playOnAwake, prewarm, loop, duration, startLifetime, startSpeed, startSize,
//                           startColor ([r,g,b,a]), maxParticles, rateOverTime, radius, spread,
//                           simulationSpace ("Local", "World", "Custom"), scalingMode ("Hierarchy",
//                           "Local", "Shape"), trails, trailLifetime, trailWidth
//   ParticleSystemRenderer  material, trailMaterial (material assets)

#include <optional>
#include <string_view>

#include "engine/particles/particle_system.h"

namespace engine {

class ComponentRegistry;

void RegisterParticleComponents(ComponentRegistry& registry);

// Names as scene data and scripts write them; nullopt for an unknown name.
std::optional<SimulationSpace> SimulationSpaceFromName(std::string_view name);
std::optional<ScalingMode> ScalingModeFromName(std::string_view name);
const char* SimulationSpaceName(SimulationSpace space);
const char* ScalingModeName(ScalingMode mode);

}  // namespace engine
