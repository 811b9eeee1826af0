// Hit tests answer from a cached list of targets: every change that moves, hides or re-stacks a
// target must show in the very next hit test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"

namespace engine {
namespace {

// Holds a canvas with two overlapping images and names the graphic that a raycast finds at a
// point.
class HitTargetCacheTest : public ::testing::Test {
 public:  // the cases' change functions reach in
  HitTargetCacheTest() { Build(); }
  // A canvas with two overlapping images, "above" over "below".
  void Build() {
    root_ = Node::Create(world_, "Canvas");
    root_->GetTransform().SetSizeDelta({800, 600});
    root_->GetTransform().SetPivot({0, 0});
    canvas_ = root_->AddComponent<Canvas>();
    events_ = Node::Create(world_, "EventSystem", root_)->AddComponent<EventSystem>();
    // This one spans 0 to 200 on both axes and the next 100 to 300, so (150, 150) lies in both
    // while (250, 250) lies in "above" alone.
    below_ = Rect(root_, "below", 0, 0, 200, 200);
    above_ = Rect(root_, "above", 100, 100, 200, 200);
  }
  // Anchors and pivot sit at the lower-left corner, so x, y, w and h directly give the rectangle
  // within the parent.
  Node* Rect(Node* parent, const std::string& name, float x, float y, float w, float h) {
    Node* node = Node::Create(world_, name, parent);
    Transform& t = node->GetTransform();
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({0, 0});
    t.SetPivot({0, 0});
    t.SetSizeDelta({w, h});
    t.SetAnchoredPosition({x, y});
    node->AddComponent<Image>();
    return node;
  }
  std::string HitAt(Vec2 p) {
    Graphic* g = events_->Raycast(p);
    return g ? g->GetNode()->Name() : "none";
  }

  // Declared before world_, whose initializer uses it; members are initialized in this order,
  // ahead of the constructor body that calls Build.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
  Node* root_ = nullptr;
  Canvas* canvas_ = nullptr;
  EventSystem* events_ = nullptr;
  Node* below_ = nullptr;
  Node* above_ = nullptr;
};

// Each case hits the same point before and after its change. The first hit gives the cache a
// chance to hold the old answer, which the second must not repeat where the change matters.
TEST_F(HitTargetCacheTest, EveryChangeShowsInTheNextHitTest) {
  struct Case {
    const char* name;
    Vec2 point;
    std::function<void(HitTargetCacheTest&)> change;
    const char* before;
    const char* after;
  };
  // Resizing to 100 or scaling 200 by 0.5 leaves "above" at 100 to 200, so 250 misses it. Moving
  // the root by 300 takes both images off 150.
  const Case cases[] = {
      {"moved away", {150, 150}, [](HitTargetCacheTest& t) { t.above_->GetTransform().SetAnchoredPosition({500, 500}); }, "above", "below"},
      {"resized", {250, 250}, [](HitTargetCacheTest& t) { t.above_->GetTransform().SetSizeDelta({100, 100}); }, "above", "none"},
      {"parent moved", {150, 150}, [](HitTargetCacheTest& t) { t.root_->GetTransform().SetLocalPosition({300, 0, 0}); }, "above", "none"},
      {"scaled", {250, 250}, [](HitTargetCacheTest& t) { t.above_->GetTransform().SetLocalScale({0.5f, 0.5f, 1}); }, "above", "none"},
      {"hidden", {150, 150}, [](HitTargetCacheTest& t) { t.above_->SetActive(false); }, "above", "below"},
      {"graphic disabled", {150, 150}, [](HitTargetCacheTest& t) { t.above_->GetComponent<Image>()->SetEnabled(false); }, "above", "below"},
      {"no raycast target", {150, 150}, [](HitTargetCacheTest& t) { t.above_->GetComponent<Image>()->SetRaycastTarget(false); }, "above", "below"},
      // Destruction takes effect at the end of the frame.
      {"destroyed", {150, 150},
       [](HitTargetCacheTest& t) {
         Object::Destroy(t.above_);
         t.clock_->Advance(0.016);
         t.world_.Tick();
       },
       "above", "below"},
      {"re-stacked", {150, 150}, [](HitTargetCacheTest& t) { t.above_->SetAsFirstSibling(); }, "above", "below"},
      {"added on top", {50, 50}, [](HitTargetCacheTest& t) { t.Rect(t.root_, "new", 0, 0, 60, 60); }, "below", "new"},
      {"reparented under a mask", {250, 250},
       [](HitTargetCacheTest& t) {
         t.below_->AddComponent<Mask>();
         // Its new parent starts at the canvas corner, so "above" still spans 100 to 300. The hit
         // at 250 is lost to the mask, which ends at 200.
         t.above_->SetParent(t.below_, false);
       },
       "above", "none"},
      {"canvas order lowered", {150, 150},
       [](HitTargetCacheTest& t) {
         Node* other = Node::Create(t.world_, "Other");
         other->GetTransform().SetSizeDelta({800, 600});
         other->GetTransform().SetPivot({0, 0});
         Canvas* c = other->AddComponent<Canvas>();
         t.Rect(other, "top", 0, 0, 800, 600);
         // This hit in mid-change sees the new canvas on top, so lowering its order has to
         // overturn a fresh answer. A failed ASSERT_EQ leaves just this lambda, not the test.
         ASSERT_EQ(t.HitAt({150, 150}), "top");  // the same order: later in the hierarchy wins
         c->SetSortingOrder(-1);
       },
       "above", "above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HitAt(c.point), c.before);
    c.change(*this);
    EXPECT_EQ(HitAt(c.point), c.after);
    // The next case starts from a fresh canvas.
    Object::Destroy(root_);
    Object::Destroy(Node::FindActive(world_, "Other"));
    // The tick completes the destruction before Build runs; otherwise the old images could still
    // answer beside the new ones.
    clock_->Advance(0.016);
    world_.Tick();
    Build();
  }
}

}  // namespace
}  // namespace engine
