/*
 * Turns a particle system's particles into quads that face a camera, and their past positions into
 * trail strips. Both bakes go the same way: clear the mesh, find the system through the component
 * lookup, check the vertex limit, work out the node's placement once, then write quads particle by
 * particle. They return false only when the limit is passed; with nothing to draw they succeed and
 * leave the mesh empty.
 */
#include "engine/particles/particle_system_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/node.h"
#include "engine/media/camera.h"
#include "engine/particles/mesh.h"
#include "engine/particles/particle_system.h"

namespace engine {
namespace {

// Where the node's transform puts a simulated position.
struct Placement {
  Quat rotation;
  Vec3 scale{1, 1, 1};
  bool carry = false;
  // Rotates first, then scales, and leaves out the node's position, so carried points stay
  // relative to the node. A point that rotation takes to (0, 1, 0) ends at (0, 3, 0) under scale
  // (2, 3, 1).
  Vec3 Apply(Vec3 p) const { return carry ? Vec3::Scale(scale, rotation * p) : p; }
};

Placement PlacementOf(const ParticleSystem& ps, bool use_transform) {
  Placement out;
  // World-space particles pass through unchanged even when the caller asks for the transform.
  if (use_transform && ps.main.simulation_space != SimulationSpace::World && ps.GetNode()) {
    const Transform& t = ps.GetNode()->GetTransform();
    out.rotation = t.Rotation();
    out.scale = t.LossyScale();
    out.carry = true;
  }
  return out;
}

Rect SpriteUv(const ParticleSystem& ps, const Particle& p) {
  const auto& sheet = ps.texture_sheet_animation;
  if (!sheet.enabled || sheet.mode != ParticleSystem::TextureSheetAnimationModule::Mode::Sprites ||
      sheet.sprites.empty())
    return {0, 0, 1, 1};
  float life = p.start_lifetime > 0 ? 1 - p.remaining_lifetime / p.start_lifetime : 0;
  size_t n = sheet.sprites.size();
  // Life 1 would index one past the end, hence the limit of n - 1: with 4 sprites, life 0.5 gives
  // frame 2, and life 1 gives 4, cut to 3.
  size_t frame = std::min(n - 1, static_cast<size_t>(std::max(0.0f, life) * static_cast<float>(n)));
  const Sprite* s = sheet.sprites[frame].Get();
  const Texture* tex = s ? s->texture.Get() : nullptr;
  if (!s || !tex || tex->width <= 0 || tex->height <= 0) return {0, 0, 1, 1};
  float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
  return {s->rect.x / w, s->rect.y / h, s->rect.width / w, s->rect.height / h};
}

}  // namespace

ParticleSystem* ParticleSystemRenderer::System() const {
  return GetComponent<ParticleSystem>();
}

bool ParticleSystemRenderer::BakeMesh(Mesh& mesh, const Camera& camera, bool use_transform) const {
  mesh.Clear();
  const ParticleSystem* ps = System();
  if (!ps) return true;
  const auto& particles = ps->Particles();
  if (particles.size() * 4 > Mesh::kMaxVertices16) return false;
  const Transform& cam = camera.GetNode()->GetTransform();
  Vec3 right = cam.Right(), up = cam.Up();
  Placement place = PlacementOf(*ps, use_transform);
  const auto& sheet = ps->texture_sheet_animation;
  const bool whole_texture = !sheet.enabled || sheet.sprites.empty();
  mesh.ResizeQuads(particles.size());
  // Particles mostly share a colour: convert it once per run of equal colours.
  Color last = particles.empty() ? Color{} : particles.front().start_color;
  Color32 last32 = Color32::From(last);
  for (size_t i = 0; i < particles.size(); ++i) {
    const Particle& p = particles[i];
    Vec3 c = place.Apply(p.position);
    // Half the size each way from the centre. The node's scale moves the centres apart but does
    // not enlarge the quads.
    Vec3 r = right * (p.start_size * 0.5f), u = up * (p.start_size * 0.5f);
    const Vec3 corners[4] = {c - r - u, c - r + u, c + r + u, c + r - u};
    if (!(p.start_color == last)) {
      last = p.start_color;
      last32 = Color32::From(last);
    }
    mesh.SetQuad(i, corners, last32, whole_texture ? Rect{0, 0, 1, 1} : SpriteUv(*ps, p));
  }
  return true;
}

bool ParticleSystemRenderer::BakeTrailsMesh(Mesh& mesh, const Camera& camera, bool use_transform) const {
  mesh.Clear();
  const ParticleSystem* ps = System();
  if (!ps || !ps->trails.enabled) return true;
  const auto& particles = ps->Particles();
  // Reckons with a full history for each particle, so a bake can be refused although the present
  // trails are shorter.
  if (particles.size() * ParticleSystem::kTrailPoints * 4 > Mesh::kMaxVertices16) return false;
  Vec3 forward = camera.GetNode()->GetTransform().Forward();
  Placement place = PlacementOf(*ps, use_transform);
  for (size_t i = 0; i < particles.size(); ++i) {
    const Particle& p = particles[i];
    auto history = ps->TrailPoints(static_cast<int>(i));
    float half = p.start_size * ps->trails.width_multiplier * 0.5f;
    Color32 color = Color32::From(p.start_color);
    for (size_t j = 0; j < history.size(); ++j) {
      Vec3 a = place.Apply(history[j]);
      // The last segment ends at the particle's present position, so 3 history points make 3
      // segments, not 2.
      Vec3 b = place.Apply(j + 1 < history.size() ? history[j + 1] : p.position);
      // Across the segment, in the view plane.
      Vec3 side = Vec3::Cross(forward, b - a).Normalized() * half;
      // A zero side, as from a zero start size, would give a quad without area.
      if (side == Vec3{}) continue;
      const Vec3 corners[4] = {a - side, b - side, b + side, a + side};
      mesh.AddQuad(corners, color, {0, 0, 1, 1});
    }
  }
  return true;
}

}  // namespace engine
