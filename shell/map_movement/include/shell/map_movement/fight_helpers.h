#pragma once
// Static helpers for fight scenes and for moving nodes with plain numbers. Null or destroyed
// nodes and animators are refused by the bindings before these run. Frame-loop thread only.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/node.h"

namespace shell {

class AnimatorExtention {
 public:
  static const std::array<std::string, 12> aniNames;
  // Idle, Run and BeHit go on where they are; the others restart on layer 0. An index outside
  // 0..11 is logged and does nothing. `firstFrame` has no effect.
  static void FightPlayAni(engine::Animator& animator, int32_t index, bool firstFrame);
  // 0 "Dead", 1 "Dead01", 2 "Dead02", from the start on layer 0 and posed at once; others: nothing.
  static void FightSoldierPlayDead(engine::Animator& animator, int32_t index);
  static bool bDoFirstSkill(const engine::Animator& animator);
};

class TransformExtention {
 public:
  static std::tuple<float, float, float> getPosition(const engine::Node& node);
  static std::vector<float> getPositionArray(const engine::Node& node);
  static void setPosition(engine::Node& node, float x, float y, float z);
  static void AddPosition(engine::Node& node, float x, float y, float z);
  static void setLocalPosition(engine::Node& node, float x, float y, float z);
  static void AddLocalPositionOffest(engine::Node& node, float x, float y, float z);
  static void LookAtPoint(engine::Node& node, float x, float y, float z);
};

class RectTransformExtention {
 public:
  static void setPosition(engine::Node& node, float x, float y, float z);
  static void AddLocalPositionOffest(engine::Node& node, float x, float y, float z);
};

}  // namespace shell
