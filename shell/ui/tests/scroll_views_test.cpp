/*
 * Simulated touches and mouse moves, and a few direct handler calls, check how three scroll view
 * variants zoom, share drags between nested views, and report drags to callbacks. Each fixture
 * builds a small node tree under root_ and keeps raw pointers to the parts that the tests read
 * back. Input queued on input_ takes effect when Step() runs a frame, so a test queues a touch,
 * steps, and then looks at scale, position or enabled state. Tests that loop over cases destroy
 * the tree and step once more before building the next one, so that one case cannot influence
 * another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "engine/ui/scroll_rect.h"
#include "shell/ui/j_scroll_rect.h"
#include "shell/ui/nested_scroll_rect.h"
#include "shell/ui/new_scroll_rect.h"

namespace shell {
namespace {

using engine::Vec2;
using engine::Vec3;

// Holds one zoomable view and the helpers that pinch it. Tests read the outcome from the content's
// transform and from the public bookkeeping fields of view_.
class ZoomTest : public testing::ControlsFixture {
 protected:
  // A full-screen zoomable view over a 3000 x 3000 content.
  void Build(float scale, Vec2 position, bool viewport = true) {
    view_node_ = Rect(root_, "view", 0, 0, 1000, 1000);
    view_ = view_node_->AddComponent<JScrollRect>();
    content_ = Rect(view_node_, "content", position.x, position.y, 3000, 3000);
    // Both axes get the same scale, which is why Scale() can report x alone.
    content_->GetTransform().SetLocalScale({scale, scale, 1});
    view_->SetContent(content_);
    if (viewport) view_->SetViewport(view_node_);
    // Without bounds, the content moves only by zoom or drag. One test starts at the positive
    // position (150, 80), where a view that springs back to its edges would disturb the expected
    // result.
    view_->SetMovement(engine::ScrollRect::MovementType::Unrestricted);
  }
  // The zoom step is divided by the screen size, so screen and view change together. Call it after
  // Build(), since it needs view_node_.
  void Resize(int w, int h) {
    SetScreen(w, h);
    view_node_->GetTransform().SetSizeDelta({static_cast<float>(w), static_cast<float>(h)});
  }
  // Both fingers down in one frame, then both moved in the next.
  void Pinch(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    // The first frame only records how far apart the fingers are. The second frame compares the
    // new distances with that baseline, so moving the fingers before the first Step() would leave
    // no difference to zoom by.
    input_.TouchDown(0, a0);
    input_.TouchDown(1, a1);
    Step();
    input_.TouchMove(0, b0);
    input_.TouchMove(1, b1);
    Step();
  }
  float Scale() const { return content_->GetTransform().LocalScale().x; }
  Vec2 Position() const {
    Vec3 p = content_->GetTransform().LocalPosition();
    return {p.x, p.y};
  }

  engine::Node* view_node_ = nullptr;
  JScrollRect* view_ = nullptr;
  engine::Node* content_ = nullptr;
};

TEST_F(ZoomTest, PinchStepTable) {
  struct Case {
    const char* name;
    int screen;  // square screen, pixels
    float scale, min, max;
    Vec2 a0, a1, b0, b1;
    bool viewport;
    float expected_scale;
  };
  // The step is the change in finger distance times 1.5, divided by the screen size. "closer
  // vertically" goes from 200 to 100 px, so -100 * 1.5 / 1000 = -0.15 and 0.5 becomes 0.35. In
  // "the larger step wins", dx gives 0.03 and dy 0.15, so 0.4 becomes 0.55. "beyond the bounds
  // stays" would reach 0.5 + 0.45 = 0.95; it is refused outright, not clamped to 0.6.
  const Case cases[] = {
      // 100 px further apart on a 1000 px screen: 100 * 1.5 / 1000.
      {"apart horizontally by 100", 1000, 0.4f, 0.3f, 0.6f, {400, 500}, {500, 500}, {400, 500}, {600, 500}, true, 0.55f},
      {"closer vertically", 1000, 0.5f, 0.3f, 0.6f, {500, 300}, {500, 500}, {500, 300}, {500, 400}, true, 0.35f},
      // Binary fractions, so that the sum is exact: 200 * 1.5 / 1200 = 0.25.
      {"reaching maxScale exactly is refused", 1200, 0.5f, 0.25f, 0.75f, {400, 500}, {500, 500}, {400, 500}, {700, 500},
       true, 0.5f},
      {"reaching minScale exactly is refused", 1200, 0.5f, 0.25f, 0.75f, {200, 500}, {500, 500}, {300, 500}, {400, 500},
       true, 0.5f},
      // dx grows by 100, dy shrinks by 100: the vertical step (-0.15) wins the tie.
      {"a tie takes the vertical step", 1000, 0.5f, 0.3f, 0.6f, {400, 400}, {500, 500}, {400, 400}, {600, 400}, true,
       0.35f},
      {"the larger step wins", 1000, 0.4f, 0.3f, 0.6f, {400, 400}, {500, 500}, {400, 400}, {520, 600}, true, 0.55f},
      {"beyond the bounds stays", 1000, 0.5f, 0.3f, 0.6f, {100, 500}, {200, 500}, {100, 500}, {500, 500}, true, 0.5f},
      {"no viewport, no zoom", 1000, 0.4f, 0.3f, 0.6f, {400, 500}, {500, 500}, {400, 500}, {600, 500}, false, 0.4f},
      // The position divides by the scale the step started from: a zero scale is left alone.
      {"zero scale", 1000, 0.0f, -1.0f, 1.0f, {400, 500}, {500, 500}, {400, 500}, {600, 500}, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view must exist before it can be resized or given limits, and both limits have to be in
    // place before the pinch, because the step is tested against them.
    Build(c.scale, {0, 0}, c.viewport);
    Resize(c.screen, c.screen);
    view_->minScale = c.min;
    view_->maxScale = c.max;
    Pinch(c.a0, c.a1, c.b0, c.b1);
    // Sums such as 0.4 + 0.15 have no exact binary form, hence the tolerance. The two cases that
    // hit a limit exactly use fractions that do.
    EXPECT_NEAR(Scale(), c.expected_scale, 1e-5);
    if (c.viewport) {
      // Refused or not, the distances become the baseline of the next step.
      EXPECT_FLOAT_EQ(view_->preX, std::abs(c.b0.x - c.b1.x));
      EXPECT_FLOAT_EQ(view_->preY, std::abs(c.b0.y - c.b1.y));
    }
    // The content never scrolls while two fingers are down.
    if (c.expected_scale == c.scale) {
      // An accepted zoom also shifts the content to hold the pinch centre in place, so the origin
      // is expected only where the scale did not change.
      EXPECT_EQ(Position(), (Vec2{0, 0}));
    }
    // Lift both fingers and let frames pass before the view goes away. Otherwise the next case
    // would start with touches still down and its own TouchDown calls would not open a new
    // gesture.
    input_.TouchUp(0, c.b0);
    input_.TouchUp(1, c.b1);
    Step();
    Step();
    engine::Node::Destroy(view_node_);
    Step();
  }
}

// Takes the content-local point under the pinch centre before and after a zoom and expects the
// same point. This is what makes the content seem to grow from between the fingers.
TEST_F(ZoomTest, ThePointUnderThePinchCentreStaysThere) {
  struct Case {
    const char* name;
    Vec2 position;
    Vec2 a0, a1, b0, b1;
  };
  // In each row the horizontal spread grows by more than the vertical one changes, 110 px against
  // 20 in the first, so the scale goes up from 0.4.
  const Case cases[] = {
      {"content scrolled in", {-700, -400}, {300, 300}, {500, 500}, {250, 280}, {560, 500}},
      {"off-centre, moving centre", {-100, -900}, {100, 700}, {300, 800}, {90, 720}, {380, 790}},
      // Past its bounds (positive position): |px| would move it by twice the position.
      {"content scrolled past its bounds", {150, 80}, {400, 400}, {600, 600}, {380, 390}, {640, 610}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(0.4f, c.position);
    input_.TouchDown(0, c.a0);
    input_.TouchDown(1, c.a1);
    Step();
    // This is the centre of the final finger positions, (405, 390) in the first row. The local
    // point is read while the old transform still applies, so it has to happen before the Step()
    // that zooms.
    Vec2 centre = (c.b0 + c.b1) * 0.5f;
    Vec3 before = content_->GetTransform().InverseTransformPoint({centre.x, centre.y, 0});
    input_.TouchMove(0, c.b0);
    input_.TouchMove(1, c.b1);
    Step();
    // With an unchanged scale and position the two local points would match trivially, and the
    // checks below would prove nothing.
    ASSERT_NE(Scale(), 0.4f) << "the step must have zoomed";
    Vec3 after = content_->GetTransform().InverseTransformPoint({centre.x, centre.y, 0});
    EXPECT_NEAR(after.x, before.x, 0.01);
    EXPECT_NEAR(after.y, before.y, 0.01);
    // The stored centre is in screen coordinates with z set to 1.
    EXPECT_EQ(view_->middlePos, (Vec3{centre.x, centre.y, 1}));
    EXPECT_FLOAT_EQ(view_->lastScale, Scale());
    input_.TouchUp(0, c.b0);
    input_.TouchUp(1, c.b1);
    Step();
    Step();
    engine::Node::Destroy(view_node_);
    Step();
  }
}

// Going from two fingers to one must not apply the distance covered during the pinch as a scroll.
// The position is therefore compared at three moments: after the lift, after the first
// single-finger move, and after the second.
TEST_F(ZoomTest, LiftingOneFingerAndDraggingOnDoesNotJump) {
  Build(0.4f, {-500, -500});
  input_.TouchDown(0, {300, 500});
  input_.TouchDown(1, {500, 500});
  Step();
  // Two pinch frames: the drags seen with two fingers down do not scroll.
  input_.TouchMove(0, {260, 500});
  input_.TouchMove(1, {540, 500});
  Step();
  input_.TouchMove(0, {240, 500});
  input_.TouchMove(1, {560, 500});
  Step();
  EXPECT_EQ(view_->touchNum, 2);
  Vec2 zoomed = Position();
  // Confirms that the spread from 200 to 320 px really zoomed, so that the position being
  // preserved is one set by a pinch.
  ASSERT_GT(Scale(), 0.4f);

  input_.TouchUp(1, {560, 500});
  Step();
  EXPECT_EQ(Position(), zoomed);
  // The remaining finger's first drag restarts the drag where it is...
  input_.TouchMove(0, {280, 540});
  Step();
  EXPECT_EQ(view_->touchNum, 1);
  EXPECT_EQ(Position(), zoomed);
  // ...and the next ones scroll by the travel since then.
  input_.TouchMove(0, {310, 580});
  Step();
  // Travel counts from (280, 540), where the drag restarted: 310 - 280 = 30 and 580 - 540 = 40.
  // The earlier 40 px from x = 240 to 280 must not show up.
  EXPECT_NEAR(Position().x, zoomed.x + 30, 1e-3);
  EXPECT_NEAR(Position().y, zoomed.y + 40, 1e-3);
}

TEST_F(ZoomTest, WithAMouseItIsAPlainScrollView) {
  Build(0.4f, {-500, -500});
  input_.PointerDown({500, 500});
  Step();
  // The whole vertical change, 500 to 470, falls in the first move. That move only begins the
  // drag, so y is expected to stay at -500 while x gains 600 - 520 = 80.
  for (float x : {520.0f, 560.0f, 600.0f}) {
    input_.PointerMove({x, 470});
    Step();
  }
  input_.PointerUp({600, 470});
  Step();
  EXPECT_EQ(view_->touchNum, 0);
  EXPECT_FLOAT_EQ(Scale(), 0.4f);
  // Begin drag at the first move past the threshold (520, 470); travel from there on.
  EXPECT_NEAR(Position().x, -500 + 80, 1e-3);
  EXPECT_NEAR(Position().y, -500, 1e-3);
}

// Sets up two scroll views on crossed axes, with the component that chooses between them on the
// inner one. Drag() also notes which view was enabled in mid-drag, since both are enabled again by
// the end.
class NestedTest : public testing::ControlsFixture {
 protected:
  // A horizontal outer view over a wide content, holding a vertical inner list.
  void Build(bool inner_vertical, bool with_outer = true) {
    outer_node_ = Rect(root_, "outer", 0, 0, 1000, 1000);
    // Without the outer view the node is still created but carries no ScrollRect, and outer_ stays
    // null.
    if (with_outer) {
      outer_ = outer_node_->AddComponent<engine::ScrollRect>();
      outer_content_ = Rect(outer_node_, "outerContent", 0, 0, 3000, 1000, false);
      outer_->SetContent(outer_content_);
      outer_->SetVertical(!inner_vertical);
      outer_->SetHorizontal(inner_vertical);
      // Unrestricted movement lets content travel along an axis where it is no larger than its
      // view. The outer content is 1000 high in a 1000 high view, yet one case expects it to move
      // by -150 vertically.
      outer_->SetMovement(engine::ScrollRect::MovementType::Unrestricted);
    }
    inner_node_ = Rect(outer_node_, "inner", 0, 0, 1000, 1000);
    inner_ = inner_node_->AddComponent<engine::ScrollRect>();
    inner_content_ = Rect(inner_node_, "innerContent", 0, 0, 1000, 3000, false);
    inner_->SetContent(inner_content_);
    inner_->SetVertical(inner_vertical);
    inner_->SetHorizontal(!inner_vertical);
    inner_->SetMovement(engine::ScrollRect::MovementType::Unrestricted);
    // Attached last because it looks for the outer view while being attached; the ancestors and
    // their ScrollRect must already be there.
    nested_ = inner_node_->AddComponent<NestedScrollRect>();
    // Has to agree with the axis given to inner_ above, since it tells the component which drags
    // belong to the inner list.
    nested_->thisIsUpAndDown = inner_vertical;
  }
  static Vec2 At(const engine::Node* n) { return n->GetTransform().AnchoredPosition(); }
  void Drag(Vec2 from, Vec2 to, int steps) {
    input_.TouchDown(0, from);
    Step();
    for (int i = 1; i <= steps; ++i) {
      input_.TouchMove(0, from + (to - from) * (static_cast<float>(i) / steps));
      Step();
      // The first move is the one that begins the drag and picks a view. The flags are copied here
      // because TouchUp restores both views, and without an outer view its flag reads false.
      if (i == 1) {
        inner_enabled_during_ = inner_->Enabled();
        outer_enabled_during_ = outer_ ? outer_->Enabled() : false;
      }
    }
    input_.TouchUp(0, to);
    Step();
  }

  engine::Node* outer_node_ = nullptr;
  engine::ScrollRect* outer_ = nullptr;
  engine::Node* outer_content_ = nullptr;
  engine::Node* inner_node_ = nullptr;
  engine::ScrollRect* inner_ = nullptr;
  engine::Node* inner_content_ = nullptr;
  NestedScrollRect* nested_ = nullptr;
  bool inner_enabled_during_ = false;
  bool outer_enabled_during_ = false;
};

TEST_F(NestedTest, TheFirstDeltaDecidesWhichViewMoves) {
  // Angles run from straight up towards the right, so sine gives x and cosine gives y: 90 degrees
  // is (10, 0). The exact 45 and 135 degree rows use whole numbers instead, to keep rounding from
  // pushing them over the border.
  auto from_angle = [](double degrees) {
    double r = degrees * 3.14159265358979323846 / 180;
    return Vec2{static_cast<float>(std::sin(r) * 10), static_cast<float>(std::cos(r) * 10)};
  };
  struct Case {
    const char* name;
    Vec2 delta;
    bool sideways;
  };
  // Sideways means strictly between 45 and 135 degrees on either side. The borders themselves and
  // a zero delta count as upright.
  const Case cases[] = {
      {"0", {0, 10}, false},
      {"44.9", from_angle(44.9), false},
      {"45 exactly", {10, 10}, false},
      {"90", {10, 0}, true},
      {"-90 (left)", {-10, 0}, true},
      {"135 exactly", {10, -10}, false},
      {"135.1", from_angle(135.1), false},
      {"134.9", from_angle(134.9), true},
      {"45.1", from_angle(45.1), true},
      {"180", {0, -10}, false},
      {"zero delta", {0, 0}, false},
  };
  for (bool up_and_down : {true, false}) {
    Build(up_and_down);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (up_and_down ? ", inner vertical" : ", inner horizontal"));
      engine::PointerEvent e;
      e.position = {500, 500};
      e.press_position = e.position - c.delta;
      e.delta = c.delta;
      nested_->OnBeginDrag(e);
      // The inner view keeps the drag when the direction matches its own axis. A sideways delta on
      // a vertical list gives false, so the outer view must be the enabled one.
      bool inner_moves = c.sideways ? !up_and_down : up_and_down;
      EXPECT_EQ(inner_->Enabled(), inner_moves);
      EXPECT_EQ(outer_->Enabled(), !inner_moves);
      // The same two views serve all the rows, so ending the drag has to enable both again or the
      // next row would start with one switched off.
      nested_->OnEndDrag(e);
      EXPECT_TRUE(inner_->Enabled());
      EXPECT_TRUE(outer_->Enabled());
    }
    engine::Node::Destroy(outer_node_);
    Step();
  }
}

TEST_F(NestedTest, DragsThroughTheEventSystemMoveOneOfTheTwo) {
  struct Case {
    const char* name;
    bool inner_vertical;
    Vec2 to;  // from (500, 500), in 4 steps
    Vec2 inner_moved, outer_moved;
  };
  const Case cases[] = {
      {"vertical list, upright drag moves the list", true, {500, 700}, {0, 150}, {0, 0}},
      {"vertical list, sideways drag moves the outer view", true, {300, 500}, {0, 0}, {-150, 0}},
      {"horizontal list, sideways drag moves the list", false, {300, 500}, {-150, 0}, {0, 0}},
      {"horizontal list, upright drag moves the outer view", false, {500, 300}, {0, 0}, {0, -150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.inner_vertical);
    Drag({500, 500}, c.to, 4);
    // Begin drag at the first step (50 px), drags follow: 150 px travel since then.
    EXPECT_EQ(At(inner_content_), c.inner_moved);
    EXPECT_EQ(At(outer_content_), c.outer_moved);
    // One view enabled and the other disabled during the drag; the touch has ended by now, so
    // these are the values saved after the first move.
    EXPECT_NE(inner_enabled_during_, outer_enabled_during_);
    EXPECT_TRUE(inner_->Enabled());
    EXPECT_TRUE(outer_->Enabled());
    engine::Node::Destroy(outer_node_);
    Step();
  }
}

TEST_F(NestedTest, WithoutAnOuterViewOneErrorLineAndNothingForwarded) {
  Build(true, /*with_outer=*/false);
  EXPECT_EQ(log_.Sink().Count("NestedScrollRect on \"inner\": no outer scroll view"), 1u);
  EXPECT_EQ(nested_->anotherScrollRect.Get(), nullptr);
  // The sideways drag comes first and must leave the vertical list at zero. The upright one then
  // travels 200 px, of which the first 50 begin the drag, giving the 150 expected below.
  Drag({500, 500}, {300, 500}, 4);
  Drag({500, 500}, {500, 700}, 4);
  // The inner list still works on its own and nothing else was logged.
  EXPECT_EQ(At(inner_content_), (Vec2{0, 150}));
  EXPECT_TRUE(inner_->Enabled());
  // Still the single line from Build(): two complete drags without an outer view add no further
  // message.
  EXPECT_EQ(log_.Sink().Count("NestedScrollRect"), 1u);
}

TEST_F(NestedTest, TheOuterViewSetInTheSceneWins) {
  // A second scroll view between the two would be found first by the walk up.
  Build(true);
  engine::Node* other = Rect(root_, "other", 0, 0, 10, 10);
  auto* other_view = other->AddComponent<engine::ScrollRect>();
  engine::Node* list = Rect(inner_node_, "list", 0, 0, 100, 100);
  list->AddComponent<engine::ScrollRect>();
  auto* set = list->AddComponent<NestedScrollRect>();  // found by the walk: the inner view above it
  EXPECT_EQ(set->anotherScrollRect.Get(), inner_);
  engine::Node* list2 = Rect(inner_node_, "list2", 0, 0, 100, 100);
  list2->AddComponent<engine::ScrollRect>();
  // Creating the component by hand allows the node to be set before attaching, which AddComponent
  // leaves no room for. Attach() takes ownership, and by_scene remains as a plain pointer for the
  // check.
  auto component = std::make_unique<NestedScrollRect>();
  NestedScrollRect* by_scene = component.get();
  by_scene->SetAnotherScrollRectNode(other);  // as the scene loader sets it, before attaching
  list2->Attach(std::move(component));
  // "other" hangs directly under root_ and is no ancestor of list2, so a walk up the tree could
  // not have found it. Only the explicit setting explains this result.
  EXPECT_EQ(by_scene->anotherScrollRect.Get(), other_view);
}

class NewScrollTest : public testing::ControlsFixture {};

TEST_F(NewScrollTest, CallbacksRunAfterTheEngineHandlingAndAreReplaced) {
  engine::Node* node = Rect(root_, "view", 0, 0, 1000, 1000);
  auto* view = node->AddComponent<NewScrollRect>();
  view->SetContent(Rect(node, "content", 0, 0, 1000, 3000, false));
  std::vector<std::string> calls;
  view->SetBeginDragCallback([&] { calls.push_back("first begin"); });
  // Setting a callback again replaces the earlier one, so "first begin" must not appear. Each
  // entry records Dragging() at the moment of the call, which reveals whether the engine had
  // already handled the event.
  view->SetBeginDragCallback([&] { calls.push_back(view->Dragging() ? "begin while dragging" : "begin"); });
  view->SetEndDragCallback([&] { calls.push_back(view->Dragging() ? "end while dragging" : "end"); });
  input_.TouchDown(0, {500, 500});
  Step();
  // Two moves, but one begin: the first starts the drag and the second merely continues it.
  for (float y : {530.0f, 560.0f}) {
    input_.TouchMove(0, {500, y});
    Step();
  }
  input_.TouchUp(0, {500, 560});
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"begin while dragging", "end"}));
  // Unset callbacks are skipped.
  view->SetBeginDragCallback(nullptr);
  view->SetEndDragCallback(nullptr);
  input_.TouchDown(0, {500, 500});
  Step();
  input_.TouchMove(0, {500, 540});
  Step();
  input_.TouchUp(0, {500, 540});
  Step();
  // The list is not cleared in between, so the two entries of the first gesture are all it may
  // hold.
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace shell
