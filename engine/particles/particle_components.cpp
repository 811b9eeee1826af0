/*
 * Translates between particle enums and their names, and registers the particle components with
 * the setters for their fields. Numbers are narrowed and written straight into the system's main,
 * emission, shape and trails settings. Enum fields arrive as strings and pass through the FromName
 * functions, so a bad name is logged and changes nothing.
 */
#include "engine/particles/particle_components.h"

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/particles/particle_system_renderer.h"

namespace engine {

// Matching is exact and case-sensitive. An unknown name gives nullopt instead of a default, which
// leaves the caller to decide what to do.
std::optional<SimulationSpace> SimulationSpaceFromName(std::string_view name) {
  if (name == "Local") return SimulationSpace::Local;
  if (name == "World") return SimulationSpace::World;
  if (name == "Custom") return SimulationSpace::Custom;
  return std::nullopt;
}

std::optional<ScalingMode> ScalingModeFromName(std::string_view name) {
  if (name == "Hierarchy") return ScalingMode::Hierarchy;
  if (name == "Local") return ScalingMode::Local;
  if (name == "Shape") return ScalingMode::Shape;
  return std::nullopt;
}

// Gives the same spellings that SimulationSpaceFromName accepts, so a name converts back to the
// same value. A new enumerator needs an entry in both.
const char* SimulationSpaceName(SimulationSpace space) {
  switch (space) {
    case SimulationSpace::Local:
      return "Local";
    case SimulationSpace::World:
      return "World";
    case SimulationSpace::Custom:
      return "Custom";
  }
  // Reached only by a value outside the listed enumerators, such as one made by a cast.
  return "Local";
}

// The counterpart of ScalingModeFromName; the two lists must be kept in step.
const char* ScalingModeName(ScalingMode mode) {
  switch (mode) {
    case ScalingMode::Hierarchy:
      return "Hierarchy";
    case ScalingMode::Local:
      return "Local";
    case ScalingMode::Shape:
      return "Shape";
  }
  return "Local";
}

void RegisterParticleComponents(ComponentRegistry& registry) {
  using PS = ParticleSystem;
  // The setters capture this helper by copy, so they do not refer to a local that is gone once
  // registration returns.
  auto f = [](double v) { return static_cast<float>(v); };
  // A negative seed wraps modulo 2^32 when cast, so -1 becomes 4294967295; different integers
  // still give different seeds.
  registry.Register<PS>("ParticleSystem")
      .Integer("seed", [](PS& p, int v) { p.SetRandomSeed(static_cast<uint32_t>(v)); })
      .Bool("playOnAwake", [](PS& p, bool v) { p.main.play_on_awake = v; })
      .Bool("prewarm", [](PS& p, bool v) { p.main.prewarm = v; })
      .Bool("loop", [](PS& p, bool v) { p.main.loop = v; })
      .Number("duration", [f](PS& p, double v) { p.main.duration = f(v); })
      .Number("startLifetime", [f](PS& p, double v) { p.main.start_lifetime = f(v); })
      .Number("startSpeed", [f](PS& p, double v) { p.main.start_speed = f(v); })
      .Number("startSize", [f](PS& p, double v) { p.main.start_size = f(v); })
      .Numbers("startColor", 4, 4,
               [f](PS& p, const std::vector<double>& v) {
                 // The 4, 4 passed to Numbers is what this unchecked indexing depends on.
                 p.main.start_color = {f(v[0]), f(v[1]), f(v[2]), f(v[3])};
               })
      .Integer("maxParticles", [](PS& p, int v) { p.main.max_particles = v; })
      .Number("rateOverTime", [f](PS& p, double v) { p.emission.rate_over_time = f(v); })
      .Number("radius", [f](PS& p, double v) { p.shape.radius = f(v); })
      .Number("spread", [f](PS& p, double v) { p.shape.spread = f(v); })
      .String("simulationSpace",
              [](PS& p, const std::string& v) {
                // An unknown name leaves the current simulation space as it was and only logs a
                // warning.
                if (auto s = SimulationSpaceFromName(v))
                  p.main.simulation_space = *s;
                else
                  Log::Warning("ParticleSystem: unknown simulation space '" + v + "'");
              })
      .String("scalingMode",
              [](PS& p, const std::string& v) {
                // Handled like the simulation space: the mode changes only when the name is known.
                if (auto m = ScalingModeFromName(v))
                  p.main.scaling_mode = *m;
                else
                  Log::Warning("ParticleSystem: unknown scaling mode '" + v + "'");
              })
      .Bool("trails", [](PS& p, bool v) { p.trails.enabled = v; })
      .Number("trailLifetime", [f](PS& p, double v) { p.trails.lifetime = f(v); })
      .Number("trailWidth", [f](PS& p, double v) { p.trails.width_multiplier = f(v); });
  // Particles and trails take separate materials, each with its own asset field.
  registry.Register<ParticleSystemRenderer>("ParticleSystemRenderer")
      .AssetRef<Material>("material", [](ParticleSystemRenderer& r, Material* m) { r.SetSharedMaterial(m); })
      .AssetRef<Material>("trailMaterial",
                          [](ParticleSystemRenderer& r, Material* m) { r.SetTrailMaterial(m); });
}

}  // namespace engine
