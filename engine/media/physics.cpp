/*
 * Finds the nearest collider hit by a ray. Raycast normalises the direction, gathers the enabled
 * colliders of the active and persistent scenes, and lets each one on a selected layer test
 * itself. Intersect fills in distance, point and normal, and Raycast adds the node before keeping
 * the closest result.
 */
#include "engine/media/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {
namespace {

void Collect(Node* node, std::vector<Collider*>& out) {
  // Returning here skips the children too, so an inactive parent hides its whole subtree.
  if (!node->ActiveSelf()) return;
  for (Collider* c : node->GetComponents<Collider>())
    if (c->Enabled()) out.push_back(c);
  for (size_t i = 0; i < node->ChildCount(); ++i) Collect(node->Child(i), out);
}

}  // namespace

bool BoxCollider::Intersect(Vec3 origin, Vec3 dir, float max_distance, RaycastHit& hit) const {
  const Transform& t = GetNode()->GetTransform();
  Mat4 to_local = t.WorldToLocalMatrix();
  Vec3 o = to_local.MultiplyPoint3x4(origin);
  Vec3 d = to_local.MultiplyVector(dir);  // not unit: the parameter stays a world distance
  Vec3 half = Vec3::Scale(size, {0.5f, 0.5f, 0.5f});
  // fabs keeps lo at or below hi even when a size component is negative.
  float lo[3] = {center.x - std::fabs(half.x), center.y - std::fabs(half.y), center.z - std::fabs(half.z)};
  float hi[3] = {center.x + std::fabs(half.x), center.y + std::fabs(half.y), center.z + std::fabs(half.z)};
  float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
  float t_enter = -std::numeric_limits<float>::infinity(), t_exit = std::numeric_limits<float>::infinity();
  int axis = -1;
  float sign = 0;
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces never crosses them: it misses if it starts outside,
    // otherwise the axis sets no limit. Dividing by a near-zero component is avoided.
    if (std::fabs(ds[i]) < 1e-12f) {
      if (os[i] < lo[i] || os[i] > hi[i]) return false;
      continue;
    }
    float t0 = (lo[i] - os[i]) / ds[i], t1 = (hi[i] - os[i]) / ds[i];
    float s = -1;  // entering through the low face
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    // The ray is inside the box only once it has entered all three slabs, so the latest entry
    // gives the distance and the face that was hit.
    if (t0 > t_enter) {
      t_enter = t0;
      axis = i;
      sign = s;
    }
    t_exit = std::min(t_exit, t1);
  }
  // A negative entry means the box is behind the origin or contains it. From the centre of a unit
  // box along z the range is -0.5 to 0.5, so there is no hit.
  if (axis < 0 || t_enter > t_exit || t_enter < 0 || t_enter > max_distance) return false;
  Vec3 n_local{axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
  // Normals transform by the inverse transpose.
  Vec3 n = to_local.Transposed().MultiplyVector(n_local).Normalized();
  hit.distance = t_enter;
  hit.point = origin + dir * t_enter;
  hit.normal = n;
  return true;
}

bool SphereCollider::Intersect(Vec3 origin, Vec3 dir, float max_distance, RaycastHit& hit) const {
  const Transform& t = GetNode()->GetTransform();
  Vec3 c = t.TransformPoint(center);
  Vec3 s = t.LossyScale();
  float r = std::fabs(radius) * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  Vec3 oc = origin - c;
  float b = Vec3::Dot(oc, dir);
  float cc = Vec3::Dot(oc, oc) - r * r;
  if (cc <= 0) return false;  // starts inside (or on) the sphere
  // With a unit dir the hit solves t*t + 2*b*t + cc = 0. For a radius of 2 centred 10 ahead, b is
  // -10, cc is 96 and disc is 4, so the near root is 10 - 2 = 8.
  float disc = b * b - cc;
  if (disc < 0) return false;
  float t_hit = -b - std::sqrt(disc);
  if (t_hit < 0 || t_hit > max_distance) return false;
  hit.distance = t_hit;
  hit.point = origin + dir * t_hit;
  hit.normal = (hit.point - c).Normalized();
  return true;
}

bool Physics::Raycast(World& world, const Ray& ray, RaycastHit& hit, float max_distance, int32_t layer_mask) {
  Vec3 dir = ray.direction.Normalized();
  // The negated comparison also rejects a NaN distance.
  if (dir == Vec3{} || !(max_distance >= 0)) return false;
  std::vector<Collider*> colliders;
  for (Scene* scene : {&world.ActiveScene(), &world.PersistentScene()})
    for (size_t i = 0; i < scene->RootCount(); ++i) Collect(scene->Root(i), colliders);
  bool found = false;
  RaycastHit best;
  for (Collider* c : colliders) {
    int layer = c->GetNode()->Layer();
    // The range check comes first because shifting by a negative count or by 32 or more is
    // undefined.
    if (layer < 0 || layer > 31 || (static_cast<uint32_t>(layer_mask) & (1u << layer)) == 0) continue;
    RaycastHit h;
    // The best distance so far becomes the limit for later colliders, and on an exact tie the
    // first one found stays.
    if (c->Intersect(ray.origin, dir, found ? best.distance : max_distance, h) &&
        (!found || h.distance < best.distance)) {
      h.node = c->GetNode();
      best = h;
      found = true;
    }
  }
  if (found) hit = best;
  return found;
}

}  // namespace engine
