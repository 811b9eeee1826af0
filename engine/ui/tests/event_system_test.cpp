#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

class EventSystemTest : public ::testing::Test {
 protected:
  EventSystemTest() {
    Node* root = Node::Create(world_, "Canvas");
    root->GetTransform().SetSizeDelta({800, 600});
    root->GetTransform().SetPivot({0, 0});  // screen coordinates from the lower-left corner
    canvas_ = root->AddComponent<Canvas>();
    canvas_node_ = root;
    events_node_ = Node::Create(world_, "EventSystem", root);
    events_node_->AddComponent<EventSystem>();
  }

  // A button covering [x, x+w] x [y, y+h] of the screen.
  Button* MakeButton(Node* parent, const std::string& name, float x, float y, float w, float h) {
    Node* node = Node::Create(world_, name, parent);
    Transform& t = node->GetTransform();
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({0, 0});
    t.SetPivot({0, 0});
    t.SetSizeDelta({w, h});
    t.SetAnchoredPosition({x, y});
    node->AddComponent<Image>();
    auto* button = node->AddComponent<Button>();
    button->OnClick().AddListener([this, name] { clicks_.push_back(name); });
    return button;
  }

  void Step() {
    clock_->Advance(0.016);
    world_.Tick();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
  UiInput& input_ = world_.Service<UiInput>();
  Node* canvas_node_ = nullptr;
  Canvas* canvas_ = nullptr;
  Node* events_node_ = nullptr;
  std::vector<std::string> clicks_;
};

TEST_F(EventSystemTest, ClicksReachTheButtonUnderThePointer) {
  MakeButton(canvas_node_, "left", 10, 10, 100, 50);
  MakeButton(canvas_node_, "right", 300, 10, 100, 50);
  input_.Click({50, 30});
  input_.Click({350, 59});
  input_.Click({200, 30});       // between them
  EXPECT_TRUE(clicks_.empty());  // delivered in the next tick's input phase
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"left", "right"}));

  // Down on one button and up on another is no click.
  clicks_.clear();
  input_.PointerDown({50, 30});
  input_.PointerUp({350, 30});
  Step();
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(EventSystemTest, SwitchingTheEventSystemNodeOffStopsInput) {
  MakeButton(canvas_node_, "btnRetry", 0, 0, 100, 100);
  EXPECT_NE(EventSystem::Current(world_), nullptr);
  events_node_->SetActive(false);
  EXPECT_EQ(EventSystem::Current(world_), nullptr);
  input_.Click({50, 50});
  Step();
  EXPECT_TRUE(clicks_.empty());

  events_node_->SetActive(true);  // input queued while off was dropped, not held back
  Step();
  EXPECT_TRUE(clicks_.empty());
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"btnRetry"}));
}

TEST_F(EventSystemTest, TopmostTargetWinsByCanvasOrderThenHierarchy) {
  MakeButton(canvas_node_, "under", 0, 0, 100, 100);
  MakeButton(canvas_node_, "over", 0, 0, 100, 100);  // later sibling draws on top
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"over"}));

  // A second root canvas with a lower order sits below, even though it comes later.
  Node* low = Node::Create(world_, "LowCanvas");
  low->GetTransform().SetSizeDelta({800, 600});
  low->GetTransform().SetPivot({0, 0});
  low->AddComponent<Canvas>()->SetSortingOrder(-1);
  MakeButton(low, "low", 0, 0, 100, 100);
  clicks_.clear();
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"over"}));

  canvas_->SetSortingOrder(-2);
  clicks_.clear();
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"low"}));
}

TEST_F(EventSystemTest, NonTargetsAndInactiveButtonsAreSkipped) {
  Button* button = MakeButton(canvas_node_, "button", 0, 0, 100, 100);
  // A label on top is no raycast target by default: the click goes through to the button.
  Node* label = Node::Create(world_, "label", canvas_node_);
  label->GetTransform().SetAnchorMin({0, 0});
  label->GetTransform().SetAnchorMax({1, 1});
  label->GetTransform().SetSizeDelta({0, 0});
  label->AddComponent<Text>()->SetText("Retry");
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"button"}));

  // An interactable-off button takes the hit but raises no click.
  button->SetInteractable(false);
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_.size(), 1u);
  // An image made a raycast target on top blocks the button.
  button->SetInteractable(true);
  label->AddComponent<Image>();
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks_.size(), 1u);
}

TEST_F(EventSystemTest, AReplacedInputServiceIsNoLongerPumped) {
  MakeButton(canvas_node_, "b", 10, 10, 100, 50);
  UiInput& replacement = world_.SetService(std::make_unique<UiInput>(world_));
  events_node_->SetActive(false);  // re-registers the event system with the new service
  events_node_->SetActive(true);
  replacement.Click({50, 30});
  Step();  // the old service's hook must not run on the freed instance
  EXPECT_EQ(clicks_, (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace engine
