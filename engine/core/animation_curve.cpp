/*
 * Stores keyframes sorted by time and evaluates a cubic Hermite curve through them. Whether keys
 * come from the constructor or from FromNumbers, they pass through AddKey, which keeps times
 * unique and ascending. Evaluate relies on that order for its binary search and on the uniqueness
 * for its division.
 */
#include "engine/core/animation_curve.h"

#include <algorithm>
#include <cmath>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (const Keyframe& k : keys) AddKey(k);
}

// Reads four numbers per key, in the field order of Keyframe. Everything is checked before the
// first key is added, so on failure out is an empty curve.
bool AnimationCurve::FromNumbers(std::span<const double> numbers, AnimationCurve& out) {
  out = AnimationCurve();
  if (numbers.size() % 4 != 0) return false;
  for (double d : numbers)
    if (!std::isfinite(d)) return false;
  for (size_t i = 0; i < numbers.size(); i += 4)
    out.AddKey({static_cast<float>(numbers[i]), static_cast<float>(numbers[i + 1]),
                static_cast<float>(numbers[i + 2]), static_cast<float>(numbers[i + 3])});
  return true;
}

void AnimationCurve::AddKey(Keyframe key) {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  // A key at an existing time replaces the old one.
  if (it != keys_.end() && it->time == key.time)
    *it = key;
  else
    keys_.insert(it, key);
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (!(time > keys_.front().time)) return keys_.front().value;  // NaN lands here too
  if (time >= keys_.back().time) return keys_.back().value;
  // Time now lies strictly between the first and last key, so next has a key before it and is not
  // the end.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& a = *(next - 1);
  const Keyframe& b = *next;
  float dt = b.time - a.time;
  float t = (time - a.time) / dt;
  float t2 = t * t, t3 = t2 * t;
  float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
  // Tangents are slopes per unit of time, hence the factor dt. With flat tangents, value 0 at time
  // 0 and 10 at time 2, time 0.5 gives t = 0.25, h01 = 0.15625 and the result 1.5625.
  return h00 * a.value + h10 * dt * a.out_tangent + h01 * b.value + h11 * dt * b.in_tangent;
}

}  // namespace engine
