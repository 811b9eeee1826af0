/*
 * Simulates particles on the CPU, with each particle's trail stored at the same index in a
 * parallel vector. OnUpdate and Simulate both advance through Step, which ages, moves and compacts
 * the particles before emitting new ones. Random values come from one seeded generator, so equal
 * seeds, settings and steps repeat the same effect. Code that adds or removes particles must treat
 * both vectors alike.
 */
#include "engine/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {

void ParticleSystem::OnCreate() {
  rng_ = seed_;
  if (!main.play_on_awake) return;
  // Prewarm counts only for looping systems: one whole duration is simulated up front.
  if (main.prewarm && main.loop)
    Simulate(main.duration);
  else
    Play();
}

void ParticleSystem::OnUpdate() {
  Step(static_cast<float>(GetWorld().Time().delta_time));
}

void ParticleSystem::SetRandomSeed(uint32_t seed) {
  seed_ = seed;
  rng_ = seed;
}

void ParticleSystem::Play() {
  // Calling Play on a running system does not rewind it; only a start from the stopped state does.
  if (!playing_) time_ = 0;
  playing_ = true;
}

void ParticleSystem::Stop() {
  playing_ = false;
}

void ParticleSystem::Clear() {
  particles_.clear();
  trails_.clear();
}

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count && ParticleCount() < main.max_particles; ++i) EmitOne();
}

void ParticleSystem::Simulate(float seconds, bool restart) {
  if (restart) {
    Clear();
    rng_ = seed_;
    // Clearing the flag first makes Play reset time_ even if the system was running.
    playing_ = false;
    Play();
    emit_accumulator_ = 0;
  }
  // Long spans are cut into steps of at most 1/30 second: 0.05 becomes one full step and one of
  // about 0.0167.
  constexpr float kMaxStep = 1.0f / 30;
  while (seconds > 0) {
    float dt = std::min(seconds, kMaxStep);
    Step(dt);
    seconds -= dt;
  }
}

int ParticleSystem::GetParticles(std::span<Particle> buffer) const {
  size_t n = std::min(buffer.size(), particles_.size());
  std::copy_n(particles_.begin(), n, buffer.begin());
  return static_cast<int>(n);
}

void ParticleSystem::SetParticles(std::span<const Particle> buffer, int count) {
  size_t n = std::min({static_cast<size_t>(std::max(count, 0)), buffer.size(),
                       static_cast<size_t>(std::max(main.max_particles, 0))});
  particles_.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  // Keeps one trail per particle. Trails at surviving indices stay, and added ones start empty.
  trails_.resize(n);
}

// The span points into trails_, so it must not be kept across calls that change the particles. A
// bad index gives an empty span.
std::span<const Vec3> ParticleSystem::TrailPoints(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= trails_.size()) return {};
  const Trail& t = trails_[static_cast<size_t>(index)];
  return {t.points.data(), static_cast<size_t>(t.count)};
}

float ParticleSystem::NextFloat() {
  // xorshift32: small, and the same sequence on every platform.
  if (rng_ == 0) rng_ = 0x9e3779b9u;
  // These shifts map zero to zero, so a zero state would stay stuck; that is why it was replaced
  // above.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float exactly, so the result is at least 0 and always below 1.
  return static_cast<float>(rng_ >> 8) / 16777216.0f;
}

// The order and number of NextFloat calls decide what a seed produces; adding or moving one
// changes the effects of existing seeds.
void ParticleSystem::EmitOne() {
  float a = NextFloat() * 2 * kPi;
  float r = shape.radius * NextFloat();
  Vec3 offset{std::cos(a) * r, std::sin(a) * r, 0};
  // The spread is the full angle: 30 gives directions within 15 degrees to either side of up.
  float theta = (NextFloat() - 0.5f) * shape.spread * kDegToRad;
  Vec3 dir{-std::sin(theta), std::cos(theta), 0};
  Particle p;
  float speed = main.start_speed * (0.5f + 0.5f * NextFloat());
  p.start_lifetime = main.start_lifetime * (0.75f + 0.25f * NextFloat());
  p.remaining_lifetime = p.start_lifetime;
  p.start_size = main.start_size;
  p.start_color = main.start_color;
  NextFloat();
  p.random_seed = rng_;
  // In World space the node's pose is applied once, at birth, so later movement of the node does
  // not carry the particle along. Otherwise the values stay relative to the node.
  if (main.simulation_space == SimulationSpace::World && GetNode()) {
    const Transform& t = GetNode()->GetTransform();
    Quat q = t.Rotation();
    p.position = t.Position() + q * offset;
    p.velocity = q * dir * speed;
  } else {
    p.position = offset;
    p.velocity = dir * speed;
  }
  particles_.push_back(p);
  trails_.push_back({});
}

void ParticleSystem::Step(float dt) {
  if (!(dt > 0)) return;
  size_t kept = 0;
  for (size_t i = 0; i < particles_.size(); ++i) {
    Particle& p = particles_[i];
    p.remaining_lifetime -= dt;
    // Dead particles are skipped, and the survivors move down over the gaps in their original
    // order.
    if (p.remaining_lifetime <= 0) continue;
    Trail& t = trails_[i];
    if (trails.enabled) {
      for (int j = 0; j < t.count; ++j) t.ages[static_cast<size_t>(j)] += dt;
      int drop = 0;
      while (drop < t.count && t.ages[static_cast<size_t>(drop)] > trails.lifetime) ++drop;
      // A full trail with nothing expired gives up its oldest point to make room for the new one.
      if (t.count == kTrailPoints && drop == 0) drop = 1;
      std::copy(t.points.begin() + drop, t.points.begin() + t.count, t.points.begin());
      std::copy(t.ages.begin() + drop, t.ages.begin() + t.count, t.ages.begin());
      t.count -= drop;
      t.points[static_cast<size_t>(t.count)] = p.position;
      t.ages[static_cast<size_t>(t.count)] = 0;
      ++t.count;
    }
    p.position += p.velocity * dt;
    if (kept != i) {
      particles_[kept] = p;
      trails_[kept] = t;
    }
    ++kept;
  }
  particles_.resize(kept);
  trails_.resize(kept);

  // Stopping only ends emission: live particles have already been aged and moved above.
  if (!playing_) return;
  time_ += dt;
  if (emission.enabled) {
    emit_accumulator_ += emission.rate_over_time * dt;
    // The fraction carries over: 10 per second over 0.25 seconds gives 2.5, so two are emitted and
    // 0.5 waits. At the particle limit the count is still used up, so no backlog bursts out later.
    while (emit_accumulator_ >= 1) {
      emit_accumulator_ -= 1;
      if (ParticleCount() < main.max_particles) EmitOne();
    }
  }
  if (!main.loop && time_ >= main.duration) playing_ = false;
}

}  // namespace engine
