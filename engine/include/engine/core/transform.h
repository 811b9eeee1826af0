#pragma once
// Local pose of a node relative to its parent, plus the rect data of UI nodes.

#include "engine/core/math.h"

namespace engine {

class Node;

class Transform {
 public:
  explicit Transform(Node& owner) : owner_(owner) {}

  Vec3 LocalPosition() const { return local_position_; }
  void SetLocalPosition(Vec3 p) { local_position_ = p; }
  Quat LocalRotation() const { return local_rotation_; }
  void SetLocalRotation(Quat q) { local_rotation_ = q; }
  Vec3 LocalScale() const { return local_scale_; }
  void SetLocalScale(Vec3 s) { local_scale_ = s; }

  // World pose captured before a reparent and restored after it (keeping the world pose).
  struct WorldPose {
    Vec3 position;
    Quat rotation;
    Vec3 lossy_scale;
  };
  WorldPose CaptureWorldPose() const;
  void RestoreWorldPose(const WorldPose& pose);

 private:
  Node& owner_;
  Vec3 local_position_{};
  Quat local_rotation_{};
  Vec3 local_scale_{1, 1, 1};
};

}  // namespace engine
