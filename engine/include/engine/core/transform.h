#pragma once
// Pose of a node relative to its parent, plus the rect data of UI nodes.
//
// World values are computed from the chain of parents on every call (nothing is cached), so a
// change anywhere up the hierarchy shows at once.
//
// Rect nodes. A node becomes a rect node when any rect value is set (or MakeRect is called).
// Its rect size is the parent's rect size scaled by (anchor max - anchor min) plus the size delta;
// a parent that is not a rect node counts as size 0. Its local x/y follow the anchored position:
// the offset of its pivot from the anchor reference point (the anchors' rectangle at this node's
// pivot, measured from the parent's pivot). Setting the local position of a rect node sets the
// anchored position to match; z is kept as it is. Whenever a rect node's size ends up different
// from the size last seen, the node is told (Node::NotifyRectSizeChanged) and its rect children
// are re-checked.
//
// Frame-loop thread only, like the node that owns it.

#include <array>

#include "engine/core/math.h"
#include "engine/core/scene_revision.h"

namespace engine {

class Node;

class Transform {
 public:
  explicit Transform(Node& owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // Local pose.
  Vec3 LocalPosition() const;
  void SetLocalPosition(Vec3 p) {
    BumpSceneRevision();
    local_position_ = p;
    if (is_rect_) SyncAnchoredPosition();
  }
  Quat LocalRotation() const { return local_rotation_; }
  void SetLocalRotation(Quat q) {
    local_rotation_ = q.Normalized();
    BumpSceneRevision();
  }
  Vec3 LocalEulerAngles() const { return local_rotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(Quat::Euler(degrees)); }
  Vec3 LocalScale() const { return local_scale_; }
  void SetLocalScale(Vec3 s) {
    local_scale_ = s;
    BumpSceneRevision();
  }

  // World pose.
  Vec3 Position() const;
  void SetPosition(Vec3 p);
  Quat Rotation() const;
  void SetRotation(Quat q);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
  // World scale as far as a scale vector can express it (exact without skew).
  Vec3 LossyScale() const;
  Mat4 LocalToWorldMatrix() const;
  Mat4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }
  Vec3 TransformPoint(Vec3 p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
  Vec3 InverseTransformPoint(Vec3 p) const { return WorldToLocalMatrix().MultiplyPoint3x4(p); }
  // Rotation only; scale does not apply.
  Vec3 TransformDirection(Vec3 d) const { return Rotation() * d; }
  Vec3 InverseTransformDirection(Vec3 d) const { return Rotation().Inverse() * d; }
  Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
  Vec3 Right() const { return Rotation() * Vec3::Right(); }
  Vec3 Up() const { return Rotation() * Vec3::Up(); }
  // Turns the node so that its forward points at `target` and its up lies towards `world_up`.
  // No change when the target is at the node's own position.
  void LookAt(Vec3 target, Vec3 world_up = Vec3::Up());
  void Translate(Vec3 world_delta) { SetPosition(Position() + world_delta); }

  // World pose captured before a reparent and restored after it (keeping the world pose).
  struct WorldPose {
    Vec3 position;
    Quat rotation;
    Vec3 lossy_scale;
  };
  WorldPose CaptureWorldPose() const;
  void RestoreWorldPose(const WorldPose& pose);

  // Rect data (defaults: anchors and pivot at the centre, size delta 100 x 100).
  bool IsRect() const { return is_rect_; }
  void MakeRect();
  Vec2 AnchorMin() const { return anchor_min_; }
  void SetAnchorMin(Vec2 v);
  Vec2 AnchorMax() const { return anchor_max_; }
  void SetAnchorMax(Vec2 v);
  Vec2 Pivot() const { return pivot_; }
  void SetPivot(Vec2 v);
  Vec2 AnchoredPosition() const { return anchored_position_; }
  void SetAnchoredPosition(Vec2 v);
  Vec2 SizeDelta() const { return size_delta_; }
  void SetSizeDelta(Vec2 v);
  // Size of this rect as laid out in its parent; (0, 0) for a node that is not a rect node.
  Vec2 RectSize() const;
  // Sets the size delta so that the rect size becomes `size` under the current anchors.
  void SetRectSize(Vec2 size);
  // The rect in local space, relative to the pivot.
  Rect LocalRect() const;
  // Corners in world space: lower-left, upper-left, upper-right, lower-right.
  std::array<Vec3, 4> WorldCorners() const;

  // Called by Node after its parent changed: the rect size may follow a new parent.
  void ParentChanged() { RefreshRect(); }

 private:
  const Transform* ParentTransform() const;
  // Offset from the parent's pivot to this node's anchor reference point.
  Vec2 AnchorReference() const;
  void SyncAnchoredPosition();  // after the local position of a rect was set
  // Compares the rect size with the last one seen and tells the node and its children.
  void RefreshRect();

  Node& owner_;
  bool is_rect_ = false;   // beside the position: setting one reads the other
  Vec3 local_position_{};  // for rect nodes only z is used; x/y follow the anchored position
  Quat local_rotation_{};
  Vec3 local_scale_{1, 1, 1};

  Vec2 anchor_min_{0.5f, 0.5f};
  Vec2 anchor_max_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 anchored_position_{};
  Vec2 size_delta_{100, 100};
  Vec2 last_rect_size_{};
};

}  // namespace engine
