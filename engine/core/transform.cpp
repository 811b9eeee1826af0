#include "engine/core/transform.h"

#include "engine/core/node.h"

namespace engine {

// Placeholder until world-space transforms land: poses are local.
Transform::WorldPose Transform::CaptureWorldPose() const {
  return {local_position_, local_rotation_, local_scale_};
}

void Transform::RestoreWorldPose(const WorldPose& pose) {
  local_position_ = pose.position;
  local_rotation_ = pose.rotation;
  local_scale_ = pose.lossy_scale;
}

}  // namespace engine
