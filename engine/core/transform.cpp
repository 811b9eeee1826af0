/*
 * Computes a node's placement in its parent and in the world, plus an optional rectangle laid out
 * by anchors. World values are not stored: each read climbs the parent chain, and the world
 * setters convert back into the parent's space. For a rect, the local x and y are derived from the
 * anchors and the anchored position. Changing anchors, pivot or size first makes the transform a
 * rect, then bumps the scene revision and lets RefreshRect carry a size change down to the
 * children.
 */
#include "engine/core/transform.h"

#include "engine/core/node.h"

namespace engine {

const Transform* Transform::ParentTransform() const {
  Node* parent = owner_.Parent();
  return parent ? &parent->GetTransform() : nullptr;
}

Vec3 Transform::LocalPosition() const {
  if (!is_rect_) return local_position_;
  Vec2 xy = AnchorReference() + anchored_position_;
  return {xy.x, xy.y, local_position_.z};
}

// Inverse of the sum in LocalPosition: it picks the anchored position that reproduces the stored x
// and y under the current anchors, pivot and parent size.
void Transform::SyncAnchoredPosition() {
  anchored_position_ = Vec2{local_position_.x, local_position_.y} - AnchorReference();
}

Mat4 Transform::LocalToWorldMatrix() const {
  Mat4 local = Mat4::TRS(LocalPosition(), local_rotation_, local_scale_);
  const Transform* parent = ParentTransform();
  return parent ? parent->LocalToWorldMatrix() * local : local;
}

Vec3 Transform::Position() const {
  const Transform* parent = ParentTransform();
  return parent ? parent->TransformPoint(LocalPosition()) : LocalPosition();
}

void Transform::SetPosition(Vec3 p) {
  const Transform* parent = ParentTransform();
  SetLocalPosition(parent ? parent->InverseTransformPoint(p) : p);
}

Quat Transform::Rotation() const {
  const Transform* parent = ParentTransform();
  return parent ? (parent->Rotation() * local_rotation_).Normalized() : local_rotation_;
}

void Transform::SetRotation(Quat q) {
  const Transform* parent = ParentTransform();
  SetLocalRotation(parent ? parent->Rotation().Inverse() * q : q);
}

Vec3 Transform::LossyScale() const {
  // Undo the world rotation; what is left on the diagonal is the scale along each local axis.
  Mat4 unrotated = Mat4::Rotate(Rotation().Inverse()) * LocalToWorldMatrix();
  // Under a rotated, unevenly scaled parent the matrix can also hold shear; those off-diagonal
  // terms are dropped, so the result is then approximate.
  return {unrotated(0, 0), unrotated(1, 1), unrotated(2, 2)};
}

void Transform::LookAt(Vec3 target, Vec3 world_up) {
  Vec3 forward = target - Position();
  // A target at the node's own position gives no direction, so the rotation is left as it was.
  if (forward.Normalized() == Vec3{}) return;
  SetRotation(Quat::LookRotation(forward, world_up));
}

Transform::WorldPose Transform::CaptureWorldPose() const {
  return {Position(), Rotation(), LossyScale()};
}

void Transform::RestoreWorldPose(const WorldPose& pose) {
  SetRotation(pose.rotation);
  const Transform* parent = ParentTransform();
  if (parent) {
    // A zero parent scale cannot be undone; that axis keeps its local scale.
    Vec3 ps = parent->LossyScale();
    Vec3 s = local_scale_;
    // A captured scale of 6 under a parent scale of 2 gives a local scale of 3.
    if (ps.x != 0) s.x = pose.lossy_scale.x / ps.x;
    if (ps.y != 0) s.y = pose.lossy_scale.y / ps.y;
    if (ps.z != 0) s.z = pose.lossy_scale.z / ps.z;
    local_scale_ = s;
  } else {
    local_scale_ = pose.lossy_scale;
  }
  BumpSceneRevision();
  SetPosition(pose.position);
  RefreshRect();
}

void Transform::MakeRect() {
  if (is_rect_) return;
  Vec3 p = local_position_;
  is_rect_ = true;
  BumpSceneRevision();
  SetLocalPosition(p);
  RefreshRect();
}

void Transform::SetAnchorMin(Vec2 v) {
  MakeRect();
  // Moving anchors keeps the anchored position (the node moves with its anchors).
  anchor_min_ = v;
  BumpSceneRevision();
  RefreshRect();
}

void Transform::SetAnchorMax(Vec2 v) {
  MakeRect();
  anchor_max_ = v;
  BumpSceneRevision();
  RefreshRect();
}

void Transform::SetPivot(Vec2 v) {
  MakeRect();
  pivot_ = v;
  BumpSceneRevision();
  RefreshRect();
}

void Transform::SetAnchoredPosition(Vec2 v) {
  MakeRect();
  anchored_position_ = v;
  // Size does not depend on the anchored position, so no RefreshRect is needed.
  BumpSceneRevision();
}

void Transform::SetSizeDelta(Vec2 v) {
  MakeRect();
  size_delta_ = v;
  BumpSceneRevision();
  RefreshRect();
}

Vec2 Transform::RectSize() const {
  if (!is_rect_) return {};
  const Transform* parent = ParentTransform();
  Vec2 parent_size = parent ? parent->RectSize() : Vec2{};
  return Vec2::Scale(parent_size, anchor_max_ - anchor_min_) + size_delta_;
}

void Transform::SetRectSize(Vec2 size) {
  MakeRect();
  const Transform* parent = ParentTransform();
  Vec2 parent_size = parent ? parent->RectSize() : Vec2{};
  size_delta_ = size - Vec2::Scale(parent_size, anchor_max_ - anchor_min_);
  BumpSceneRevision();
  RefreshRect();
}

Rect Transform::LocalRect() const {
  Vec2 size = RectSize();
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

std::array<Vec3, 4> Transform::WorldCorners() const {
  Rect r = LocalRect();
  Mat4 m = LocalToWorldMatrix();
  return {m.MultiplyPoint3x4({r.x, r.y, 0}), m.MultiplyPoint3x4({r.x, r.y + r.height, 0}),
          m.MultiplyPoint3x4({r.x + r.width, r.y + r.height, 0}),
          m.MultiplyPoint3x4({r.x + r.width, r.y, 0})};
}

// Offset from the parent's pivot to the point between the anchors picked by this pivot. Parent
// width 200 and pivot 0.5, anchors 0 to 1, own pivot 0.25: 200 * (0.25 - 0.5) = -50.
Vec2 Transform::AnchorReference() const {
  const Transform* parent = ParentTransform();
  if (!parent || !parent->is_rect_) return {};
  Vec2 parent_size = parent->RectSize();
  Vec2 anchor_point = Vec2::Scale(anchor_max_ - anchor_min_, pivot_) + anchor_min_;
  return Vec2::Scale(parent_size, anchor_point - parent->pivot_);
}

void Transform::RefreshRect() {
  Vec2 size = RectSize();
  if (size == last_rect_size_) return;
  // Stored before notifying, so a nested call that finds the same size returns at once.
  last_rect_size_ = size;
  owner_.NotifyRectSizeChanged();
  for (size_t i = 0; i < owner_.ChildCount(); ++i) owner_.Child(i)->GetTransform().RefreshRect();
}

}  // namespace engine
