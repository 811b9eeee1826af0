/*
 * Static helpers that drive a node's animator by number and read or move its transform through
 * plain floats. The animation calls turn an index into a state name and play it; the transform
 * calls pack and unpack vectors. They keep no state between calls, so each call acts directly on
 * the object passed in.
 */
#include "shell/map_movement/fight_helpers.h"

#include "engine/core/log.h"

namespace shell {

// Position is the index FightPlayAni takes: 2 plays "Attack01". That method also tests 0, 1 and 8
// by number, so reordering entries changes which states get its shorter Play call.
const std::array<std::string, 12> AnimatorExtention::aniNames = {
    "Idle", "Run", "Attack01", "Attack02", "Skill01", "Skill02", "Skill03", "Skill04", "BeHit", "Dizzy", "Dead", "Victory",
};

void AnimatorExtention::FightPlayAni(engine::Animator& animator, int32_t index, bool) {
  // Negatives are rejected before the cast to size_t below, which would turn -1 into a huge
  // subscript.
  if (index < 0 || index >= static_cast<int32_t>(aniNames.size())) {
    engine::Log::Warning("AnimatorExtention.FightPlayAni: index " + std::to_string(index) + " is not 0 to 11");
    return;
  }
  const std::string& name = aniNames[static_cast<size_t>(index)];
  // Idle, Run and BeHit take the one-argument Play; the rest pass 0 and 0.0f explicitly.
  if (index == 0 || index == 1 || index == 8)
    animator.Play(name);
  else
    animator.Play(name, 0, 0.0f);
}

void AnimatorExtention::FightSoldierPlayDead(engine::Animator& animator, int32_t index) {
  static const char* const kDead[] = {"Dead", "Dead01", "Dead02"};
  // Unlike FightPlayAni, a bad index returns without a log entry; the bound must match kDead's
  // three names.
  if (index < 0 || index > 2) return;
  animator.Play(kDead[index], 0, 0.0f);
  animator.Update(0);
}

bool AnimatorExtention::bDoFirstSkill(const engine::Animator& animator) {
  return animator.GetCurrentAnimatorStateInfo(0).IsName("Skill01");
}

std::tuple<float, float, float> TransformExtention::getPosition(const engine::Node& node) {
  engine::Vec3 p = node.GetTransform().Position();
  return {p.x, p.y, p.z};
}

std::vector<float> TransformExtention::getPositionArray(const engine::Node& node) {
  engine::Vec3 p = node.GetTransform().Position();
  return {p.x, p.y, p.z};
}

void TransformExtention::setPosition(engine::Node& node, float x, float y, float z) {
  node.GetTransform().SetPosition({x, y, z});
}

void TransformExtention::AddPosition(engine::Node& node, float x, float y, float z) {
  // Adds to the current position, so repeated calls accumulate: x 2 moved by 1 twice ends at 4.
  node.GetTransform().SetPosition(node.GetTransform().Position() + engine::Vec3{x, y, z});
}

void TransformExtention::setLocalPosition(engine::Node& node, float x, float y, float z) {
  node.GetTransform().SetLocalPosition({x, y, z});
}

void TransformExtention::AddLocalPositionOffest(engine::Node& node, float x, float y, float z) {
  node.GetTransform().SetLocalPosition(node.GetTransform().LocalPosition() + engine::Vec3{x, y, z});
}

void TransformExtention::LookAtPoint(engine::Node& node, float x, float y, float z) {
  node.GetTransform().LookAt({x, y, z}, engine::Vec3::Up());
}

void RectTransformExtention::setPosition(engine::Node& node, float x, float y, float z) {
  TransformExtention::setPosition(node, x, y, z);
}

void RectTransformExtention::AddLocalPositionOffest(engine::Node& node, float x, float y, float z) {
  TransformExtention::AddLocalPositionOffest(node, x, y, z);
}

}  // namespace shell
