#pragma once
// A particle system stand-in with a small, deterministic simulation: the same seed, settings and
// time steps give the same particles, bit for bit.
//
// While playing, every update (or Simulate) emits at the emission rate and ages the particles;
// a particle dies when its remaining lifetime reaches 0. New particles start at the emitter
// (within the shape radius) and fly in a direction picked within the spread angle around the
// node's up axis, in the xy plane. Positions are in the simulation space: Local (the node's own
// space, unscaled: renderers apply the node's pose), World (world units; the node's rotation turns
// the start direction), or Custom (kept as Local here; renderers of UI effects treat it apart).
// Trails keep the last kTrailPoints positions of each particle, sampled every update, no older than
// the trail lifetime. Frame-loop thread only.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

struct Particle {
  Vec3 position;
  Vec3 velocity;
  float start_lifetime = 1;
  float remaining_lifetime = 1;
  float start_size = 1;
  Color start_color = Color::White();
  uint32_t random_seed = 0;
};

enum class SimulationSpace { Local, World, Custom };
enum class ScalingMode { Hierarchy, Local, Shape };

class ParticleSystem : public Component {
 public:
  static constexpr int kTrailPoints = 8;

  struct MainModule {
    float duration = 5;
    bool loop = true;
    float start_lifetime = 1;
    float start_speed = 5;
    float start_size = 1;
    Color start_color = Color::White();
    int max_particles = 1000;
    SimulationSpace simulation_space = SimulationSpace::Local;
    ScalingMode scaling_mode = ScalingMode::Local;
    bool play_on_awake = true;
    // A looping system that plays on awake starts as if it had run one duration already.
    bool prewarm = false;
  };
  struct EmissionModule {
    bool enabled = true;
    float rate_over_time = 10;  // particles per second
  };
  struct ShapeModule {
    float radius = 0;
    float spread = 360;  // degrees around the up axis
  };
  struct TrailModule {
    bool enabled = false;
    float lifetime = 0.5f;          // seconds of history
    float width_multiplier = 0.5f;  // of the particle size
  };
  struct TextureSheetAnimationModule {
    enum class Mode { Grid, Sprites };
    bool enabled = false;
    Mode mode = Mode::Grid;
    std::vector<Ref<Sprite>> sprites;  // cycled over each particle's lifetime
  };

  MainModule main;
  EmissionModule emission;
  ShapeModule shape;
  TrailModule trails;
  TextureSheetAnimationModule texture_sheet_animation;

  uint32_t RandomSeed() const { return seed_; }
  // Also restarts the random sequence.
  void SetRandomSeed(uint32_t seed);

  void Play();
  // Stops emitting; live particles go on to the end of their lives.
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Kills every particle.
  void Clear();
  // Emits `count` particles at once (up to max_particles), playing or not.
  void Emit(int count);
  // Advances by `seconds` in steps of at most 1/30 s; with `restart`, first clears, rewinds the
  // random sequence and plays from the start.
  void Simulate(float seconds, bool restart = true);

  int ParticleCount() const { return static_cast<int>(particles_.size()); }
  // Copies min(buffer size, particle count) live particles into `buffer`; returns that count.
  int GetParticles(std::span<Particle> buffer) const;
  // Replaces the live particles by the first `count` of `buffer` (count is clamped to its size
  // and to max_particles). Trails of particles kept keep their history.
  void SetParticles(std::span<const Particle> buffer, int count);
  const std::vector<Particle>& Particles() const { return particles_; }
  // Trail history of particle `index`, oldest first, ending before its current position.
  std::span<const Vec3> TrailPoints(int index) const;

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  struct Trail {
    std::array<Vec3, kTrailPoints> points;
    std::array<float, kTrailPoints> ages;
    int count = 0;
  };
  void Step(float dt);
  void EmitOne();
  float NextFloat();  // [0, 1)

  std::vector<Particle> particles_;
  std::vector<Trail> trails_;  // parallel to particles_
  uint32_t seed_ = 1;
  uint32_t rng_ = 1;
  bool playing_ = false;
  float time_ = 0;
  float emit_accumulator_ = 0;
};

}  // namespace engine
