/*
 * Checks how a slider stores its value, when it notifies and how it drives its fill node. The
 * fixture creates one slider with the default range and collects each reported value in changes_.
 * The tests set values or limits and compare that list with the stored value, so a missing or
 * surplus notification shows up as well as a wrong number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/slider.h"

namespace engine {
namespace {

class SliderTest : public ::testing::Test {
 protected:
  SliderTest() {
    slider_->OnValueChanged().AddListener([this](float v) { changes_.push_back(v); });
  }
  // The order of these members matters: the node is created in the world and the slider on the
  // node.
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
  Node* node_ = Node::Create(world_, "Slider");
  Slider* slider_ = node_->AddComponent<Slider>();
  std::vector<float> changes_;
};

TEST_F(SliderTest, ValuesAreClampedAndOnlyChangesNotify) {
  struct Case {
    float set;
    float stored;
  };
  const Case cases[] = {{0.3f, 0.3f}, {0.3f, 0.3f}, {1.7f, 1.0f}, {1.0f, 1.0f},
                        {-2, 0},      {NAN, 0},     {0.5f, 0.5f}};
  for (const auto& c : cases) {
    slider_->SetValue(c.set);
    EXPECT_EQ(slider_->Value(), c.stored) << "set " << c.set;
  }
  // Seven calls give four notices: the repeated 0.3 and 1.0 change nothing, and NaN becomes 0,
  // which the slider already holds after -2.
  EXPECT_EQ(changes_, (std::vector<float>{0.3f, 1.0f, 0.0f, 0.5f}));
  slider_->SetValueWithoutNotify(0.9f);
  EXPECT_EQ(slider_->Value(), 0.9f);
  EXPECT_EQ(changes_.size(), 4u);
}

TEST_F(SliderTest, RangeChangesReclampAndTheFillFollows) {
  Node* fill = Node::Create(world_, "Fill", node_);
  fill->GetTransform().SetAnchorMin({0.2f, 0});
  fill->GetTransform().SetAnchorMax({1, 1});
  slider_->SetFillRect(fill);
  // Attaching the fill overwrites its own 0.2 anchor at once; at value 0 it has no width.
  EXPECT_EQ(fill->GetTransform().AnchorMin(), (Vec2{0, 0}));
  EXPECT_EQ(fill->GetTransform().AnchorMax(), (Vec2{0, 1}));

  slider_->SetMaxValue(10);
  slider_->SetValue(2.5f);
  EXPECT_FLOAT_EQ(slider_->NormalizedValue(), 0.25f);
  EXPECT_FLOAT_EQ(fill->GetTransform().AnchorMax().x, 0.25f);
  // The lower limit pulls 2.5 down to 2, which notifies and makes the fill full.
  slider_->SetMaxValue(2);
  EXPECT_EQ(slider_->Value(), 2.0f);
  EXPECT_FLOAT_EQ(fill->GetTransform().AnchorMax().x, 1.0f);
  EXPECT_EQ(changes_, (std::vector<float>{2.5f, 2.0f}));
}

}  // namespace
}  // namespace engine
