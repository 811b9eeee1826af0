#pragma once
// A curve of keys (time, value, in and out tangent), evaluated by cubic Hermite interpolation
// between neighbouring keys and clamped to the first and last key's value outside them.
// Scene files give a curve as a flat list of numbers, four per key; keys are kept sorted by time.

#include <span>
#include <string>
#include <vector>

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float in_tangent = 0;
  float out_tangent = 0;
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // Four numbers per key: time, value, in tangent, out tangent. Returns false (and leaves the
  // curve empty) when the count is not a multiple of four or a number is not finite.
  static bool FromNumbers(std::span<const double> numbers, AnimationCurve& out);

  // 0 for a curve without keys.
  float Evaluate(float time) const;
  // Inserts a key, keeping the order by time; a key at an existing time replaces it.
  void AddKey(Keyframe key);
  const std::vector<Keyframe>& Keys() const { return keys_; }

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
