// The engine's particle types for scripts: particle systems and their renderers, materials (made
// in and found from the world's asset table), maskable graphics and RectMask2D.

#include <optional>
#include <string>

#include "engine/core/assets.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/particles/particle_components.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/particle_system_renderer.h"
#include "engine/ui/mask.h"
#include "engine/ui/maskable_graphic.h"
#include "lua/classes.h"

namespace luab {

// The Runtime constructor calls this after the core, UI and camera, audio and physics binders and
// before the registry's Finish(). Lambdas stand in where a script property maps to a nested field
// or needs a conversion; the rest bind member functions directly.
void BindEngineParticles(Binder& b) {
  using PS = engine::ParticleSystem;
  // Setters on the main, emission, shape and trails settings store numbers as given, with no range
  // check here. Simulate restarts unless told otherwise: Simulate(0.5) passes true, so stepping
  // onward from the present state needs an explicit false. Seeds travel as int64_t and are cut to
  // 32 bits on the way in: -1 reaches SetRandomSeed as 4294967295, and 4294967296 as 0.
  b.Class<PS, engine::Component>("engine.ParticleSystem")
      .Method("Play", &PS::Play)
      .Method("Stop", &PS::Stop)
      .Method("Clear", &PS::Clear)
      .Method("Emit", &PS::Emit)
      .Method("Simulate", [](PS& p, float seconds,
                             std::optional<bool> restart) { p.Simulate(seconds, restart.value_or(true)); })
      .Property("isPlaying", &PS::IsPlaying)
      .Property("particleCount", &PS::ParticleCount)
      .Property(
          "randomSeed", [](PS& p) { return static_cast<int64_t>(p.RandomSeed()); },
          [](PS& p, int64_t seed) { p.SetRandomSeed(static_cast<uint32_t>(seed)); })
      .Property(
          "loop", [](PS& p) { return p.main.loop; }, [](PS& p, bool v) { p.main.loop = v; })
      .Property(
          "duration", [](PS& p) { return p.main.duration; }, [](PS& p, float v) { p.main.duration = v; })
      .Property(
          "startLifetime", [](PS& p) { return p.main.start_lifetime; },
          [](PS& p, float v) { p.main.start_lifetime = v; })
      .Property(
          "startSpeed", [](PS& p) { return p.main.start_speed; },
          [](PS& p, float v) { p.main.start_speed = v; })
      .Property(
          "startSize", [](PS& p) { return p.main.start_size; }, [](PS& p, float v) { p.main.start_size = v; })
      .Property(
          "startColor", [](PS& p) { return p.main.start_color; },
          [](PS& p, engine::Color v) { p.main.start_color = v; })
      .Property(
          "maxParticles", [](PS& p) { return p.main.max_particles; },
          [](PS& p, int32_t v) { p.main.max_particles = v; })
      .Property(
          "rateOverTime", [](PS& p) { return p.emission.rate_over_time; },
          [](PS& p, float v) { p.emission.rate_over_time = v; })
      .Property(
          "radius", [](PS& p) { return p.shape.radius; }, [](PS& p, float v) { p.shape.radius = v; })
      .Property(
          "spread", [](PS& p) { return p.shape.spread; }, [](PS& p, float v) { p.shape.spread = v; })
      .Property(
          "simulationSpace",
          [](PS& p) { return std::string(engine::SimulationSpaceName(p.main.simulation_space)); },
          [](PS& p, std::string v) {
            // Enum settings cross to scripts as names. An unknown name raises no Lua error: the
            // setting keeps its earlier value, a warning is logged and the script runs on.
            if (auto s = engine::SimulationSpaceFromName(v))
              p.main.simulation_space = *s;
            else
              engine::Log::Warning("ParticleSystem: unknown simulation space '" + v + "'");
          })
      .Property(
          "scalingMode", [](PS& p) { return std::string(engine::ScalingModeName(p.main.scaling_mode)); },
          [](PS& p, std::string v) {
            // Same rule as simulationSpace, so reading the property back shows whether the
            // assignment took.
            if (auto m = engine::ScalingModeFromName(v))
              p.main.scaling_mode = *m;
            else
              engine::Log::Warning("ParticleSystem: unknown scaling mode '" + v + "'");
          })
      .Property(
          "trails", [](PS& p) { return p.trails.enabled; }, [](PS& p, bool v) { p.trails.enabled = v; })
      .Property(
          "trailLifetime", [](PS& p) { return p.trails.lifetime; },
          [](PS& p, float v) { p.trails.lifetime = v; })
      .Property(
          "trailWidth", [](PS& p) { return p.trails.width_multiplier; },
          [](PS& p, float v) { p.trails.width_multiplier = v; })
      // Position of live particle i (1-based), nil past the count.
      .Method("GetParticlePosition", [](PS& p, int32_t i) -> std::optional<engine::Vec3> {
        // With 3 live particles, 1 to 3 map to indexes 0 to 2, while 0, -1 and 4 give nil. The
        // test must come before the cast, since i = 0 would otherwise turn into a huge size_t.
        if (i < 1 || i > p.ParticleCount()) return std::nullopt;
        // The optional holds a copy of the position, so a script following a particle has to ask
        // again after each step.
        return p.Particles()[static_cast<size_t>(i - 1)].position;
      });
  using R = engine::ParticleSystemRenderer;
  b.Class<R, engine::Component>("engine.ParticleSystemRenderer")
      .Property("sharedMaterial", &R::SharedMaterial, &R::SetSharedMaterial)
      .Property("trailMaterial", &R::TrailMaterial, &R::SetTrailMaterial);
  // Both statics fetch the current world on each call instead of capturing one while binding, so
  // the same name is looked up in whichever world is current then.
  b.Class<engine::Material, engine::Object>("engine.Material")
      // A material in the world's asset table (replacing one of that name).
      .Static("Create",
              [](std::string name) -> engine::Material* {
                engine::World* w = engine::World::Current();
                // Add returns a reference, and its address is what the script receives; without a
                // current world the result is null.
                return w ? &w->Service<engine::AssetTable>().Add<engine::Material>(std::move(name)) : nullptr;
              })
      .Static("Find",
              [](std::string name) -> engine::Material* {
                engine::World* w = engine::World::Current();
                // The downcast relies on the Material kind passed to Find, so the two must change
                // together. A null result stays null through the cast.
                return w ? static_cast<engine::Material*>(
                               w->Service<engine::AssetTable>().Find(engine::SceneAssetKind::Material, name))
                         : nullptr;
              })
      .Property(
          "color", [](engine::Material& m) { return m.color; },
          [](engine::Material& m, engine::Color c) { m.color = c; })
      .Property("mainTexture", &engine::Material::MainTexture, &engine::Material::SetMainTexture);
  b.Class<engine::MaskableGraphic, engine::Graphic>("engine.MaskableGraphic")
      .Property("maskable", &engine::MaskableGraphic::Maskable, &engine::MaskableGraphic::SetMaskable)
      .Property("material", &engine::MaskableGraphic::GetMaterial, &engine::MaskableGraphic::SetMaterial);
  // Registered with no members of its own; the entry gives the type a script name and its link to
  // engine.Component.
  b.Class<engine::RectMask2D, engine::Component>("engine.RectMask2D");
}

}  // namespace luab
