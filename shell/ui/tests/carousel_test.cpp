#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/screen.h"
#include "engine/ui/skeleton_graphic.h"
#include "shell/ui/carousel_drag_area.h"
#include "shell/ui/carousel_view.h"
#include "shell/ui/enhance_control.h"
#include "shell/ui/my_enhance_item.h"
#include "ui_fixture.h"

namespace shell::testing {
namespace {

const engine::Color kGrey{191 / 255.0f, 191 / 255.0f, 191 / 255.0f, 1};

class CarouselTest : public UiFixture {
 protected:
  CarouselTest() { world_.Service<engine::Screen>().SetSize(1080, 1920); }

  // A view over the canvas with `n` items "item<i>" whose first child "<100 + i>" holds the
  // character and the two effect nodes.
  CarouselView* Build(int n, int start = 2) {
    engine::Node* view_node = Rect(root_, "view", 0, 0, 800, 600);
    view_node->AddComponent<CarouselDragArea>();
    view_ = view_node->AddComponent<CarouselView>();
    engine::Node* items = engine::Node::Create(world_, "items", view_node);
    for (int i = 0; i < n; ++i) {
      engine::Node* item = engine::Node::Create(world_, "item" + std::to_string(i), items);
      engine::Node* hero = engine::Node::Create(world_, std::to_string(100 + i), item);
      hero->GetTransform().MakeRect();
      engine::Node::Create(world_, "eff_Hero_Ani", hero);
      engine::Node::Create(world_, "eff_Hero_Ani_other", hero);
      engine::Node::Create(world_, "body", hero)->AddComponent<engine::SkeletonGraphic>();
      view_->listItems.push_back(item->AddComponent<MyEnhanceItem>());
    }
    // x = (p - 0.5) x total width; scale peaks at the centre.
    view_->positionCurve = engine::AnimationCurve({{0, -0.5f, 1, 1}, {1, 0.5f, 1, 1}});
    view_->scaleCurve = engine::AnimationCurve({{0, 0.6f, 0, 0}, {0.5f, 1, 0, 0}, {1, 0.6f, 0, 0}});
    view_->startCenterIndex = start;
    control_ = engine::Node::Create(world_, "control", root_)->AddComponent<EnhanceControl>();
    control_->SetCallback([this](int idx) { centres_.push_back(idx); },
                          [this](bool left, int name, int child) {
                            rotations_.push_back({left, name, child});
                          });
    return view_;
  }
  MyEnhanceItem* Item(int i) { return static_cast<MyEnhanceItem*>(view_->listItems.at(i).Get()); }
  engine::SkeletonGraphic* Graphic(int i) {
    return Item(i)->GetNode()->GetComponentInChildren<engine::SkeletonGraphic>();
  }
  int CentreIndex() { return view_->curCenterItem->CurveOffSetIndex(); }
  // Frames of 1/16 s (exact in binary) for `seconds`.
  void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 16)); ++i)
      TickAt(clock_->RealSeconds() + 0.0625);
  }
  // A mouse drag: 12 px its way to pass the threshold (the drag begins there), then `d` more,
  // released there.
  void Drag(float d) {
    engine::Vec2 p{400, 300};
    float t = d < 0 ? -12 : 12;
    input_.PointerDown(p);
    Step();
    input_.PointerMove(p + engine::Vec2{t, 0});
    Step();
    input_.PointerMove(p + engine::Vec2{t + d / 2, 0});
    Step();
    input_.PointerMove(p + engine::Vec2{t + d, 0});
    Step();
    input_.PointerUp(p + engine::Vec2{t + d, 0});
    Step();
  }

  CarouselView* view_ = nullptr;
  EnhanceControl* control_ = nullptr;
  std::vector<int> centres_;
  std::vector<std::tuple<bool, int, int>> rotations_;
};

TEST_F(CarouselTest, OffsetsTable) {
  struct Case {
    int n, start;
    float d_factor;
    int centre;
    std::vector<float> offsets;
  } cases[] = {
      {3, 0, 0.3333f, 1, {-0.3333f, 0, 0.3333f}},
      {4, 3, 0.25f, 1, {-0.5f, -0.25f, 0, 0.25f}},
      {5, 1, 0.2f, 2, {-0.4f, -0.2f, 0, 0.2f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Build(c.n, c.start);
    control_->OnStart(false);
    EXPECT_NEAR(view_->dFactor, c.d_factor, 1e-6);
    EXPECT_EQ(view_->mCenterIndex, c.centre);
    for (int i = 0; i < c.n; ++i) {
      EXPECT_NEAR(Item(i)->CenterOffSet(), c.offsets[i], 1e-5) << i;
      EXPECT_EQ(Item(i)->CurveOffSetIndex(), i);
    }
    EXPECT_NEAR(view_->curHorizontalValue, 0.5f - c.offsets[c.start], 1e-6);
    EXPECT_EQ(view_->totalHorizontalWidth, 10.0f * c.n);
    // Left to right in list order, the centre at x 0.
    EXPECT_NEAR(Item(c.start)->GetNode()->GetTransform().LocalPosition().x, 0, 1e-4);
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(Item(i)->RealIndex(), i);
    engine::Object::Destroy(view_->GetNode());
    engine::Object::Destroy(control_->GetNode());
    centres_.clear();
    Step();
  }
}

TEST_F(CarouselTest, StartLooksAndTheFirstPlacementIsSilent) {
  Build(5, 2);
  control_->OnStart(true);  // soldiers: 150 per cell
  EXPECT_EQ(view_->totalHorizontalWidth, 750);
  EXPECT_EQ(centres_, std::vector<int>{102});
  EXPECT_TRUE(rotations_.empty());  // items 1-3 start in the front band, unreported
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    bool centre = i == 2;
    EXPECT_EQ(Graphic(i)->GetColor(), centre ? engine::Color::White() : kGrey);
    EXPECT_EQ(Graphic(i)->TimeScale(), centre ? 1 : 0);
    EXPECT_EQ(Item(i)->GetNode()->Find(std::to_string(100 + i) + "/eff_Hero_Ani")->ActiveSelf(), centre);
    EXPECT_EQ(Item(i)->nameIdx, i);
    EXPECT_EQ(Item(i)->ChildNameIdx(), 100 + i);
  }
  // Depth: p = 0.1, 0.3, 0.5, 0.7, 0.9 on the default curve, times 5, truncated, at most 2.
  std::vector<int> depth;
  for (int i = 0; i < 5; ++i) depth.push_back(Item(i)->oldDelth);
  EXPECT_EQ(depth, (std::vector<int>{0, 2, 2, 2, 0}));
  // The centre plays; the others are paused.
  Run(0.5);
  EXPECT_GT(Graphic(2)->AnimationTime(), 0);
  EXPECT_EQ(Graphic(1)->AnimationTime(), 0);
}

TEST_F(CarouselTest, AutoTurnEveryTurnTimePlusTheTweenWithWrap) {
  Build(5, 2);
  control_->OnStart(false);
  ASSERT_EQ(centres_, std::vector<int>{102});
  Run(4.9375);
  EXPECT_EQ(centres_.size(), 1u);  // not yet 5 s at rest
  Run(0.0625);
  EXPECT_EQ(CentreIndex(), 3);  // turning...
  EXPECT_EQ(centres_.size(), 1u);
  Run(0.25);  // ...the 0.2 s tween ends within these frames
  EXPECT_EQ(centres_, (std::vector<int>{102, 103}));
  EXPECT_EQ(Graphic(3)->GetColor(), engine::Color::White());
  EXPECT_EQ(Graphic(2)->GetColor(), kGrey);
  // An automatic turn moves left: item 4 enters the front band and reports with true.
  ASSERT_EQ(rotations_.size(), 1u);
  EXPECT_EQ(rotations_[0], std::make_tuple(true, 4, 104));
  Run(5.25);
  EXPECT_EQ(centres_, (std::vector<int>{102, 103, 104}));
  Run(5.25);
  EXPECT_EQ(centres_, (std::vector<int>{102, 103, 104, 100}));  // wraps to the first
  for (const auto& r : rotations_) EXPECT_TRUE(std::get<0>(r));
  // An open information panel stops the turning and hides the centre's effects.
  control_->OpenOrCloseInfoPanel(true);
  EXPECT_FALSE(Item(0)->GetNode()->Find("100/eff_Hero_Ani")->ActiveSelf());
  Run(12);
  EXPECT_EQ(centres_.size(), 4u);
  control_->OpenOrCloseInfoPanel(false);
  EXPECT_TRUE(Item(0)->GetNode()->Find("100/eff_Hero_Ani")->ActiveSelf());
  Run(5.25);
  EXPECT_EQ(centres_.back(), 101);
}

TEST_F(CarouselTest, DragEndTableOnA1080PixelScreen) {
  // 0.2 x 1080 = 216 px separates a step from a settle; none of these is exactly that. The view
  // follows the finger by 0.001 per pixel, an item every 200 px.
  struct Case {
    float d;
    int centre;
  } cases[] = {{20, 2},
               {-20, 2},
               {100, 1},
               {-100, 3},
               {300, 0},
               {-300, 4},
               // past half an item but short of 216 px: still one step, to the item reported
               {200, 1},
               {-200, 3},
               // a long drag settles on the nearest item: 242 px leaves item 1 nearest
               {230, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    Build(5, 2);
    control_->OnStart(false);
    Drag(c.d);
    Run(0.25);
    EXPECT_EQ(CentreIndex(), c.centre);
    EXPECT_EQ(centres_.back(), 100 + c.centre);
    EXPECT_TRUE(view_->canChangeItem);
    // At rest on a whole item: the centre sits at x 0.
    EXPECT_NEAR(Item(c.centre)->GetNode()->GetTransform().LocalPosition().x, 0, 1e-3);
    EXPECT_EQ(Graphic(c.centre)->GetColor(), engine::Color::White());
    engine::Object::Destroy(view_->GetNode());
    engine::Object::Destroy(control_->GetNode());
    centres_.clear();
    Step();
  }
}

TEST_F(CarouselTest, FailuresAndEdges) {
  // No items: one error line, and the view stays still through frames and drags.
  Build(0);
  control_->OnStart(false);
  EXPECT_EQ(log_.Sink().Count("has no items"), 1u);
  Run(6);
  Drag(100);
  EXPECT_TRUE(centres_.empty());
  engine::Object::Destroy(view_->GetNode());
  Step();

  // A bad start index: the exact line, then the middle.
  Build(5, 7);
  control_->OnStart(false);
  EXPECT_TRUE(log_.Sink().Contains(
      "## startCenterIndex < 0 || startCenterIndex >= listEnhanceItems.Count  out of index ##"));
  EXPECT_EQ(CentreIndex(), 2);
  // A tween of no length completes at once.
  view_->lerpDuration = 0;
  view_->AutoRotateToLeft();
  Step();
  EXPECT_EQ(centres_.back(), 103);
  EXPECT_TRUE(view_->canChangeItem);
  engine::Object::Destroy(view_->GetNode());
  Step();

  // Names without numbers read -1, with one line naming the node.
  engine::Node* odd = engine::Node::Create(world_, "hero", root_);
  engine::Node::Create(world_, "abc", odd);
  auto* item = odd->AddComponent<MyEnhanceItem>();
  EXPECT_EQ(item->nameIdx, -1);
  EXPECT_EQ(log_.Sink().Count("\"hero\" has no number"), 1u);
  item->SetItemDepth(0.5f, 5, 5);
  EXPECT_EQ(item->ChildNameIdx(), -1);
  EXPECT_EQ(log_.Sink().Count("\"abc\" has no number"), 1u);
  item->SetSelectState(true);  // no graphic: nothing
}

}  // namespace
}  // namespace shell::testing
