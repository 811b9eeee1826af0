/*
 * Checks rotation and matrix maths first, then the node transforms that rest on it. The maths
 * tests use plain values and need no world. The transform tests create small node trees, write
 * local or world values and read back the other kind, which must follow the parents. The rect
 * tests do the same with sizes and anchored positions, where a change to a parent's size has to
 * reach its children. Rotations are compared by the angle between them, since one rotation can be
 * written in several ways.
 */
#include <gtest/gtest.h>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// An absolute tolerance for each component, so it suits the small numbers used here and would be
// too strict for very large ones.
constexpr float kEps = 1e-4f;

// Evaluates each argument once, and the do/while makes the three checks a single statement. The
// preprocessor splits arguments at commas that are not inside parentheses, so a value such as
// Vec3{1, 2, 3} must be wrapped in an extra pair.
#define EXPECT_VEC3_NEAR(a, b)                       \
  do {                                               \
    Vec3 va_ = (a), vb_ = (b);                       \
    EXPECT_NEAR(va_.x, vb_.x, kEps) << #a " vs " #b; \
    EXPECT_NEAR(va_.y, vb_.y, kEps) << #a " vs " #b; \
    EXPECT_NEAR(va_.z, vb_.z, kEps) << #a " vs " #b; \
  } while (0)

#define EXPECT_VEC2_NEAR(a, b)                       \
  do {                                               \
    Vec2 va_ = (a), vb_ = (b);                       \
    EXPECT_NEAR(va_.x, vb_.x, kEps) << #a " vs " #b; \
    EXPECT_NEAR(va_.y, vb_.y, kEps) << #a " vs " #b; \
  } while (0)

// Same rotation (q and -q are equal rotations).
void ExpectSameRotation(Quat a, Quat b) {
  // The angle is in degrees.
  EXPECT_LT(Quat::Angle(a, b), 0.01f) << "angle between rotations";
}

TEST(MathTest, EulerRotatesAxesAsExpected) {
  struct Case {
    Vec3 euler;
    Vec3 in;
    Vec3 out;
  };
  // The cases fix the order of the axes and the direction of positive turns. The two x cases undo
  // each other: +90 takes up to forward, and -90 takes forward to up.
  const Case cases[] = {
      {{0, 90, 0}, Vec3::Forward(), Vec3::Right()},
      {{0, 0, 90}, Vec3::Right(), Vec3::Up()},
      {{90, 0, 0}, Vec3::Up(), Vec3::Forward()},
      {{-90, 0, 0}, Vec3::Forward(), Vec3::Up()},
      // z first, then x, then y: (1,0,0) -z90-> (0,1,0) -x90-> (0,0,1) -y90-> (1,0,0)
      {{90, 90, 90}, Vec3::Right(), Vec3::Right()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
    EXPECT_VEC3_NEAR(Quat::Euler(c.euler) * c.in, c.out);
    // The matrix made from the rotation must agree with the quaternion itself.
    EXPECT_VEC3_NEAR(Mat4::Rotate(Quat::Euler(c.euler)).MultiplyVector(c.in), c.out);
  }
}

// Angles may come back different from those put in, as long as they describe the same rotation.
TEST(MathTest, EulerAnglesRoundTripIncludingGimbalLock) {
  // At x = 90 and x = 270 the y and z turns share one axis, so many pairs of y and z give the same
  // result. That is why the loop compares rotations and not angles.
  const Vec3 cases[] = {{10, 20, 30}, {350, 10, 200}, {0, 0, 0}, {45, 300, 5}, {90, 30, 0}, {270, 15, 0}};
  for (Vec3 e : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << e.x << "," << e.y << "," << e.z);
    Quat q = Quat::Euler(e);
    Vec3 back = q.EulerAngles();
    ExpectSameRotation(Quat::Euler(back), q);
    for (float v : {back.x, back.y, back.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
  }
  // Away from those two positions, and with x this small, the original angles themselves must
  // return.
  EXPECT_VEC3_NEAR(Quat::Euler(10, 20, 30).EulerAngles(), (Vec3{10, 20, 30}));
}

TEST(MathTest, QuaternionCompositionAndInverse) {
  // The axis is not of unit length; the inverse check below would fail if its length leaked into
  // the rotation.
  Quat a = Quat::AngleAxis(30, {1, 2, 3});
  Quat b = Quat::AngleAxis(-70, {0, 1, 0});
  Vec3 v{0.3f, -2, 5};
  // In a product the right-hand rotation is applied first.
  EXPECT_VEC3_NEAR((a * b) * v, a * (b * v));
  EXPECT_VEC3_NEAR(a.Inverse() * (a * v), v);
  EXPECT_NEAR(Quat::Angle(Quat::Identity(), Quat::AngleAxis(40, {0, 0, 1})), 40.0f, 0.01f);
  // A zero axis has no direction, and the result is no rotation at all.
  ExpectSameRotation(Quat::AngleAxis(10, {}), Quat::Identity());
}

TEST(MathTest, LookRotationPointsForwardAndKeepsUp) {
  Quat q = Quat::LookRotation({1, 0, 1});
  EXPECT_VEC3_NEAR(q * Vec3::Forward(), (Vec3{1, 0, 1}.Normalized()));
  EXPECT_VEC3_NEAR(q * Vec3::Up(), Vec3::Up());
  // Straight up along the up vector: still a valid rotation with forward up.
  Quat up = Quat::LookRotation(Vec3::Up(), Vec3::Up());
  EXPECT_VEC3_NEAR(up * Vec3::Forward(), Vec3::Up());
  // Forward and up coincide here, so the right axis cannot be derived from them; its length of 1
  // shows that it did not collapse to zero.
  EXPECT_NEAR((up * Vec3::Right()).Length(), 1.0f, kEps);
  ExpectSameRotation(Quat::LookRotation({}), Quat::Identity());
}

TEST(MathTest, MatrixInverseAndPoints) {
  Mat4 m = Mat4::TRS({1, 2, 3}, Quat::Euler(10, 50, -20), {2, 3, 0.5f});
  Mat4 id = m * m.Inverse();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, kEps) << r << "," << c;
  // The scale alone decides this: 2 * 3 * 0.5 = 3. Rotation contributes 1 and translation nothing.
  EXPECT_NEAR(m.Determinant(), 3.0f, kEps);
  Vec3 p{4, -1, 2};
  EXPECT_VEC3_NEAR(m.Inverse().MultiplyPoint(m.MultiplyPoint(p)), p);
  EXPECT_VEC3_NEAR(m.MultiplyPoint(Vec3{}), (Vec3{1, 2, 3}));
  // Vectors ignore the translation, so zero stays zero, while the zero point above moved to (1, 2,
  // 3).
  EXPECT_VEC3_NEAR(m.MultiplyVector(Vec3{}), Vec3{});
  Mat4 singular = Mat4::Scale({1, 0, 1});
  // A scale of 0 on y cannot be undone. The inverse then has 0 in its first element, where the
  // identity would have 1.
  EXPECT_EQ(singular.Inverse().m[0], 0.0f);
  // Projective point: w divides.
  Mat4 proj;
  proj(3, 3) = 2;
  // The bottom-right element makes w equal 2, so (2, 4, 6) is halved.
  EXPECT_VEC3_NEAR(proj.MultiplyPoint({2, 4, 6}), (Vec3{1, 2, 3}));
}

// Counts the size notifications its node receives, so a test can tell a real resize from a change
// that leaves the size alone.
class RectProbe : public Component {
 public:
  int changes = 0;

 protected:
  void OnRectSizeChanged() override { ++changes; }
};

class TransformTest : public ::testing::Test {
 protected:
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
};

TEST_F(TransformTest, WorldPoseFollowsParents) {
  Node* parent = Node::Create(world_, "parent");
  Node* child = Node::Create(world_, "child", parent);
  Transform& pt = parent->GetTransform();
  Transform& ct = child->GetTransform();
  pt.SetLocalPosition({10, 0, 0});
  pt.SetLocalRotation(Quat::Euler(0, 90, 0));
  pt.SetLocalScale({2, 2, 2});
  ct.SetLocalPosition({0, 0, 1});

  // The child's (0, 0, 1) is scaled to (0, 0, 2), turned by 90 degrees about y to (2, 0, 0), then
  // moved by 10 along x.
  EXPECT_VEC3_NEAR(ct.Position(), (Vec3{12, 0, 0}));
  ExpectSameRotation(ct.Rotation(), Quat::Euler(0, 90, 0));
  EXPECT_VEC3_NEAR(ct.LossyScale(), (Vec3{2, 2, 2}));
  EXPECT_VEC3_NEAR(ct.Forward(), Vec3::Right());
  EXPECT_VEC3_NEAR(ct.WorldToLocalMatrix().MultiplyPoint(ct.Position()), Vec3{});
  EXPECT_VEC3_NEAR(pt.InverseTransformPoint({12, 0, 0}), (Vec3{0, 0, 1}));

  // Setting world values writes local ones through the parent.
  ct.SetPosition({10, 4, 0});
  // Relative to the parent the target is (0, 4, 0). The turn about y leaves that as it is, and
  // dividing by the scale of 2 gives (0, 2, 0).
  EXPECT_VEC3_NEAR(ct.LocalPosition(), (Vec3{0, 2, 0}));
  ct.SetRotation(Quat::Identity());
  // The parent turns by 90, so the child needs -90 for a world rotation of none.
  ExpectSameRotation(ct.LocalRotation(), Quat::Euler(0, -90, 0));
  ct.SetEulerAngles({0, 45, 0});
  EXPECT_VEC3_NEAR(ct.EulerAngles(), (Vec3{0, 45, 0}));
}

TEST_F(TransformTest, LossyScaleWithRotatedNonUniformParent) {
  Node* parent = Node::Create(world_, "parent");
  Node* child = Node::Create(world_, "child", parent);
  parent->GetTransform().SetLocalScale({2, 3, 4});
  child->GetTransform().SetLocalScale({0.5f, 1, -1});
  // Axes line up, so the scales multiply one by one, and the negative sign on z survives.
  EXPECT_VEC3_NEAR(child->GetTransform().LossyScale(), (Vec3{1, 3, -4}));
  // A child turned 90 degrees about z sees the parent's x and y scales swapped.
  child->GetTransform().SetLocalScale({1, 1, 1});
  child->GetTransform().SetLocalEulerAngles({0, 0, 90});
  // The child's x axis now lies along the parent's y, so it takes 3, and its y axis takes 2.
  EXPECT_VEC3_NEAR(child->GetTransform().LossyScale(), (Vec3{3, 2, 4}));
}

TEST_F(TransformTest, ReparentKeepsWorldPose) {
  Node* a = Node::Create(world_, "a");
  Node* b = Node::Create(world_, "b");
  Node* child = Node::Create(world_, "child", a);
  a->GetTransform().SetLocalPosition({5, 0, 0});
  b->GetTransform().SetLocalPosition({0, 3, 0});
  b->GetTransform().SetLocalRotation(Quat::Euler(0, 0, 90));
  b->GetTransform().SetLocalScale({2, 2, 2});
  child->GetTransform().SetLocalPosition({1, 1, 1});
  // Taken before the move, since reading it afterwards would compare the new pose with itself.
  auto before = child->GetTransform().CaptureWorldPose();

  child->SetParent(b);
  EXPECT_VEC3_NEAR(child->GetTransform().Position(), before.position);
  ExpectSameRotation(child->GetTransform().Rotation(), before.rotation);
  EXPECT_VEC3_NEAR(child->GetTransform().LossyScale(), before.lossy_scale);
  // The child's world scale is 1 and the new parent's is 2, so the local scale must become 0.5.
  EXPECT_VEC3_NEAR(child->GetTransform().LocalScale(), (Vec3{0.5f, 0.5f, 0.5f}));

  child->SetParent(a, /*keep_world_pose=*/false);
  // Under b the local position had become (-1, -3, 0.5). Keeping that while moving back under a,
  // which sits at x = 5, gives (4, -3, 0.5).
  EXPECT_VEC3_NEAR(child->GetTransform().Position(), (Vec3{4, -3, 0.5f}));
}

TEST_F(TransformTest, LookAtUsesWorldUp) {
  Node* parent = Node::Create(world_, "parent");
  // The tilt would show in the child's up direction if LookAt worked in the parent's space.
  parent->GetTransform().SetLocalRotation(Quat::Euler(0, 0, 30));
  Node* eye = Node::Create(world_, "eye", parent);
  eye->GetTransform().SetPosition({0, 0, 0});
  eye->GetTransform().LookAt({-5, 0, 0});
  EXPECT_VEC3_NEAR(eye->GetTransform().Forward(), (Vec3{-1, 0, 0}));
  EXPECT_VEC3_NEAR(eye->GetTransform().Up(), Vec3::Up());
  eye->GetTransform().LookAt({0, 0, 5}, {1, 0, 0});
  EXPECT_VEC3_NEAR(eye->GetTransform().Forward(), Vec3::Forward());
  EXPECT_VEC3_NEAR(eye->GetTransform().Up(), Vec3::Right());
  Quat kept = eye->GetTransform().Rotation();
  // Looking at its own position gives no direction, so the rotation must stay as it was.
  eye->GetTransform().LookAt(eye->GetTransform().Position());
  ExpectSameRotation(eye->GetTransform().Rotation(), kept);
}

TEST_F(TransformTest, RectSizeAndPositionFollowAnchors) {
  Node* canvas = Node::Create(world_, "canvas");
  Transform& ct = canvas->GetTransform();
  ct.SetSizeDelta({800, 600});  // no rect parent: the size is the size delta
  EXPECT_VEC2_NEAR(ct.RectSize(), (Vec2{800, 600}));

  Node* panel = Node::Create(world_, "panel", canvas);
  Transform& pt = panel->GetTransform();
  pt.SetAnchorMin({0, 0});
  pt.SetAnchorMax({1, 1});
  pt.SetSizeDelta({-20, -20});  // stretched with a 10-unit margin on each side
  // The anchors span the whole parent, so the size is the parent's plus the delta: 800 - 20 and
  // 600 - 20.
  EXPECT_VEC2_NEAR(pt.RectSize(), (Vec2{780, 580}));
  EXPECT_VEC3_NEAR(pt.LocalPosition(), Vec3{});

  // Anchored bottom-left, pivot bottom-left, 5 units in.
  Node* corner = Node::Create(world_, "corner", panel);
  Transform& kt = corner->GetTransform();
  kt.SetAnchorMin({0, 0});
  kt.SetAnchorMax({0, 0});
  kt.SetPivot({0, 0});
  kt.SetSizeDelta({50, 20});
  kt.SetAnchoredPosition({5, 5});
  // The panel is 780 by 580 around its centre, so its bottom-left is (-390, -290). Adding the
  // anchored (5, 5) gives (-385, -285).
  EXPECT_VEC3_NEAR(kt.LocalPosition(), (Vec3{-385, -285, 0}));
  EXPECT_VEC3_NEAR(kt.Position(), (Vec3{-385, -285, 0}));
  auto corners = kt.WorldCorners();
  EXPECT_VEC3_NEAR(corners[0], (Vec3{-385, -285, 0}));
  // Corner 2 is opposite corner 0, so it adds the full size of 50 by 20.
  EXPECT_VEC3_NEAR(corners[2], (Vec3{-335, -265, 0}));

  // Local position writes the anchored position back; z stays independent.
  kt.SetLocalPosition({-380, -280, 7});
  // Measured from the panel's corner: -380 + 390 and -280 + 290.
  EXPECT_VEC2_NEAR(kt.AnchoredPosition(), (Vec2{10, 10}));
  EXPECT_FLOAT_EQ(kt.LocalPosition().z, 7);

  // The corner moves with its parent's size; a stretched child resizes.
  ct.SetSizeDelta({1000, 600});
  // The panel is now 980 wide, so its left edge is at -490, and the anchored 10 puts the corner at
  // -480.
  EXPECT_VEC3_NEAR(kt.LocalPosition(), (Vec3{-480, -280, 7}));
  EXPECT_VEC2_NEAR(pt.RectSize(), (Vec2{980, 580}));
  EXPECT_VEC2_NEAR(kt.RectSize(), (Vec2{50, 20}));

  pt.SetRectSize({100, 100});
  // The requested size is turned back into a delta against the 1000 by 600 parent: 100 - 1000 and
  // 100 - 600.
  EXPECT_VEC2_NEAR(pt.SizeDelta(), (Vec2{-900, -500}));
  EXPECT_EQ(pt.LocalRect(), (Rect{-50, -50, 100, 100}));
}

TEST_F(TransformTest, RectSizeChangeNotifiesOnlyWhenTheSizeChanges) {
  Node* root = Node::Create(world_, "root");
  root->GetTransform().SetSizeDelta({100, 100});
  Node* stretched = Node::Create(world_, "stretched", root);
  Node* fixed = Node::Create(world_, "fixed", root);
  stretched->GetTransform().SetAnchorMin({0, 0});
  stretched->GetTransform().SetAnchorMax({1, 1});
  stretched->GetTransform().SetSizeDelta({0, 0});
  fixed->GetTransform().SetSizeDelta({10, 10});
  // The probes are added after the layout is set up, so their counts start at 0.
  auto* root_probe = root->AddComponent<RectProbe>();
  auto* stretched_probe = stretched->AddComponent<RectProbe>();
  auto* fixed_probe = fixed->AddComponent<RectProbe>();

  root->GetTransform().SetSizeDelta({200, 100});
  EXPECT_EQ(root_probe->changes, 1);
  EXPECT_EQ(stretched_probe->changes, 1);
  EXPECT_EQ(fixed_probe->changes, 0);  // its size does not depend on the parent's

  // None of these three steps alters a size: the first repeats the current value, and the others
  // only change the pivot or the position.
  root->GetTransform().SetSizeDelta({200, 100});
  root->GetTransform().SetPivot({0, 0});
  fixed->GetTransform().SetAnchoredPosition({3, 3});
  EXPECT_EQ(root_probe->changes, 1);
  EXPECT_EQ(stretched_probe->changes, 1);
  EXPECT_EQ(fixed_probe->changes, 0);

  fixed->GetTransform().SetAnchorMax({1, 0.5f});  // now partly stretched
  EXPECT_EQ(fixed_probe->changes, 1);
  // On x the anchors now run from 0.5 to 1, half of the parent's 200, plus the delta of 10. On y
  // they still coincide, so the height is just the delta.
  EXPECT_VEC2_NEAR(fixed->GetTransform().RectSize(), (Vec2{110, 10}));
}

}  // namespace
}  // namespace engine
