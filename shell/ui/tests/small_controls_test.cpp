/*
 * Checks a radio group, a page stepper, a progress bar and a label size animation through their
 * public calls, simulated clicks and logged messages. Each fixture builds the named child nodes
 * that a control expects, attaches the control, and records its callbacks in a vector where it has
 * any. Parts can be left out on purpose, in which case the test counts error lines and then goes
 * on using the control to see that it copes. Children exist before the control is attached,
 * because the controls look for their parts at that point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "shell/ui/progress_bar.h"
#include "shell/ui/radio_button_group.h"
#include "shell/ui/stepper.h"
#include "shell/ui/ui_text_animation.h"

namespace shell {
namespace {

using engine::Color;

// Expected label colours: white for the unselected ones, yellow for the selected one.
const Color kWhite{1, 1, 1, 1};
const Color kYellow{1, 0.9215686f, 0.0156863f, 1};

// Builds seven toggles but fewer labels, so that selections without a matching label are covered
// too. Indices passed to the group start at 1 while the vectors here start at 0.
class RadioTest : public testing::ControlsFixture {
 protected:
  // Seven toggles in a row (in a group that forbids switching off unless told), five labels.
  void Build(bool with_group = true, size_t labels = 5) {
    group_node_ = Rect(root_, "radio", 0, 0, 700, 100, false);
    engine::ToggleGroup* group = with_group ? group_node_->AddComponent<engine::ToggleGroup>() : nullptr;
    group_ = group_node_->AddComponent<RadioButtonGroup>();
    std::vector<engine::Toggle*> toggles;
    std::vector<engine::Text*> texts;
    for (int i = 0; i < 7; ++i) {
      // Toggle number n spans x from (n - 1) * 100 to n * 100. The click position in the selection
      // test depends on this layout.
      engine::Node* n = Rect(group_node_, "t" + std::to_string(i + 1), i * 100.0f, 0, 100, 100);
      auto* toggle = n->AddComponent<engine::Toggle>();
      if (group) toggle->SetGroup(group);
      toggles.push_back(toggle);
      if (static_cast<size_t>(i) < labels) {
        engine::Node* l = Rect(n, "label", 0, 0, 100, 100, false);
        texts.push_back(l->AddComponent<engine::Text>());
        // The fifth label goes without an Outline to provoke the missing-outline message. Entries
        // 0 to 3 of outlines_ therefore still line up with texts_.
        if (i != 4) outlines_.push_back(l->AddComponent<engine::Outline>());
      }
    }
    group_->SetToggleList(toggles);
    group_->SetTextList(texts);
    group_->Init([this](int index) { clicks_.push_back(index); });
    toggles_ = toggles;
    texts_ = texts;
    Step();  // first active: listens to the toggles
  }
  std::vector<bool> States() const {
    std::vector<bool> out;
    for (auto* t : toggles_) out.push_back(t->IsOn());
    return out;
  }
  engine::Node* group_node_ = nullptr;
  RadioButtonGroup* group_ = nullptr;
  std::vector<engine::Toggle*> toggles_;
  std::vector<engine::Text*> texts_;
  std::vector<engine::Outline*> outlines_;
  std::vector<int> clicks_;
};

TEST_F(RadioTest, SelectionsCallBackOncePerChange) {
  struct Case {
    const char* name;
    std::vector<int> selects;  // OnSelect calls, or -(i) for a user click on toggle i
    std::vector<int> clicks;
    int selected;
    int on;  // 1-based toggle that is on, 0 for none
  };
  // A callback is due only when the selected index changes, whether the change comes from OnSelect
  // or from a click: {-2, 2} reports 2 once. Index 8 is also stored and reported once, though
  // toggle 2 is the one that stays on.
  const Case cases[] = {
      {"one selection", {3}, {3}, 3, 3},
      {"the same again", {3, 3}, {3}, 3, 3},
      {"moving on", {3, 5, 1}, {3, 5, 1}, 1, 1},
      // Index 0 and above the count: every toggle asked off; the group keeps the last one on.
      {"zero", {3, 0}, {3, 0}, 0, 3},
      {"above the count", {2, 8, 8}, {2, 8}, 8, 2},
      {"user clicks", {-4, -4, -6}, {4, 6}, 6, 6},
      {"click then select it", {-2, 2}, {2}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    for (int s : c.selects) {
      if (s < 0) {
        // A negative entry becomes a click in the middle of that toggle: -4 gives (4 - 1) * 100 +
        // 50 = 350.
        input_.Click({(-s - 1) * 100.0f + 50, 50});
        Step();
      } else {
        group_->OnSelect(s);
      }
    }
    EXPECT_EQ(clicks_, c.clicks);
    EXPECT_EQ(group_->GetSelectedIndex(), c.selected);
    std::vector<bool> expected(7, false);
    if (c.on) expected[c.on - 1] = true;
    EXPECT_EQ(States(), expected);
    // Labels follow the selected index and not the toggle that is on. After {3, 0} toggle 3 is
    // still on, but no label number equals 0, so all five are white.
    for (size_t p = 0; p < texts_.size(); ++p)
      EXPECT_EQ(texts_[p]->GetColor(), static_cast<int>(p) + 1 == c.selected ? kYellow : kWhite) << "label " << p + 1;
    engine::Node::Destroy(group_node_);
    Step();
    // Build() replaces toggles_ and texts_ but leaves the recorded clicks alone, so they are
    // emptied here for the next case.
    clicks_.clear();
  }
}

TEST_F(RadioTest, OnlyTheLabelsThatExistAreRecolouredAndOutlinesFollow) {
  Build();
  group_->outline = true;
  group_->highlightOutlineColor = {0, 0, 1, 1};
  group_->OnSelect(2);
  group_->OnSelect(4);
  // Index 7 is a valid toggle beyond the last label. The highlight must leave label 4 without the
  // group reaching past the end of the text list.
  group_->OnSelect(7);  // no label: the five labels are all default
  for (auto* t : texts_) EXPECT_EQ(t->GetColor(), kWhite);
  group_->OnSelect(2);
  EXPECT_EQ(texts_[1]->GetColor(), kYellow);
  // The selected label's outline takes the configured blue, and an unselected one is black.
  EXPECT_EQ(outlines_[1]->EffectColor(), (Color{0, 0, 1, 1}));
  EXPECT_EQ(outlines_[0]->EffectColor(), (Color{0, 0, 0, 1}));
  // Label 5 has no Outline: one line naming it, however often it is painted.
  EXPECT_EQ(log_.Sink().Count("RadioButtonGroup: label \"label\" has no Outline"), 1u);
}

TEST_F(RadioTest, MissingPartsAreLoggedAsTheyStand) {
  Build(/*with_group=*/false);
  // Neither message contains the other as a substring, so the two counts are independent. Here the
  // toggles are present and only the group component is missing.
  EXPECT_EQ(log_.Sink().Count("ToggleGroup is null"), 1u);
  EXPECT_EQ(log_.Sink().Count("Toggle is null"), 0u);
  // A missing ToggleGroup does not stop the selection from reaching the callback.
  group_->OnSelect(2);
  EXPECT_EQ(clicks_, (std::vector<int>{2}));

  engine::Node* empty = Rect(root_, "empty", 0, 0, 10, 10, false);
  empty->AddComponent<engine::ToggleGroup>();
  auto* inert = empty->AddComponent<RadioButtonGroup>();
  // The message about missing toggles is expected after the first active frame, hence the Step()
  // before counting.
  Step();
  EXPECT_EQ(log_.Sink().Count("Toggle is null"), 1u);
  // With no toggles at all the index is still stored.
  inert->OnSelect(1);
  EXPECT_EQ(inert->GetSelectedIndex(), 1);
}

TEST_F(RadioTest, ShowNumTable) {
  Build();
  // A negative number or one above seven shows all toggles, while zero hides all of them. The same
  // group is used throughout, so {3, 3} right after {0, 0} also shows that hidden toggles come
  // back.
  const std::pair<int, int> cases[] = {{-1, 7}, {99, 7}, {0, 0}, {3, 3}, {7, 7}, {8, 7}};
  for (auto [num, shown] : cases) {
    group_->ShowNum(num);
    int active = 0;
    for (auto* t : toggles_) active += t->GetNode()->ActiveSelf();
    EXPECT_EQ(active, shown) << "ShowNum(" << num << ")";
    for (int p = 0; p < 7; ++p) EXPECT_EQ(toggles_[p]->GetNode()->ActiveSelf(), p < shown);
  }
}

// Builds a stepper whose three parts can each be left out. Label() reads through stepper_->txt, so
// it may be used only when that child was built.
class StepperTest : public testing::ControlsFixture {
 protected:
  void Build(bool txt = true, bool next = true, bool prev = true) {
    node_ = Rect(root_, "stepper", 0, 0, 300, 100, false);
    // The child names matter: they are the names the error messages quote when a part cannot be
    // found.
    if (txt) Rect(node_, "txt", 100, 0, 100, 100, false)->AddComponent<engine::Text>();
    if (next) Rect(node_, "nextBtn", 200, 0, 100, 100)->AddComponent<engine::Button>();
    if (prev) Rect(node_, "prevBtn", 0, 0, 100, 100)->AddComponent<engine::Button>();
    stepper_ = node_->AddComponent<Stepper>();
    stepper_->Init([this](int v) { calls_.push_back(v); });
  }
  std::string Label() const { return stepper_->txt->GetText(); }
  engine::Node* node_ = nullptr;
  Stepper* stepper_ = nullptr;
  std::vector<int> calls_;
};

TEST_F(StepperTest, SetTotalValueTable) {
  struct Case {
    int current, total;
    const char* label;
    bool prev, next;
  };
  // A total below 1 becomes 1, and a page outside 1 to total goes back to page 1, not to the
  // nearest end: (12, 10) shows "1/10". The previous button works above page 1 and the next button
  // below the last page, so "1/1" disables both.
  const Case cases[] = {
      {12, 10, "1/10", false, true}, {1, 1, "1/1", false, false}, {3, 0, "1/1", false, false},
      {3, 10, "3/10", true, true},   {10, 10, "10/10", true, false}, {0, 5, "1/5", false, true},
      {-2, 5, "1/5", false, true},   {5, -1, "1/1", false, false}, {2, 1, "1/1", false, false},
  };
  Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + ", " + std::to_string(c.total));
    calls_.clear();
    stepper_->SetTotalValue(c.current, c.total);
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(stepper_->prevBtn->Interactable(), c.prev);
    EXPECT_EQ(stepper_->nextBtn->Interactable(), c.next);
    // One call for each SetTotalValue, even when the page stays the same: the first three rows all
    // end on page 1 and each must report it.
    EXPECT_EQ(calls_, (std::vector<int>{stepper_->pageCurValue}));  // changed or not
  }
}

TEST_F(StepperTest, ButtonsStepThePageAndTheLabelDrawsOnTop) {
  Build();
  // Build() creates "txt" before the buttons, so finding it as the last child shows that the
  // stepper moved it there.
  EXPECT_EQ(node_->Child(node_->ChildCount() - 1)->Name(), "txt");
  stepper_->SetTotalValue(1, 3);
  // SetTotalValue itself calls back, so its entry is dropped and only the clicks are counted.
  calls_.clear();
  // x = 250 lies in the next button and x = 50 in the previous one. Of the six clicks, two land on
  // a disabled button, which leaves four callbacks.
  const std::pair<float, const char*> clicks[] = {
      {250, "2/3"}, {250, "3/3"}, {250, "3/3"} /* next disabled */, {50, "2/3"}, {50, "1/3"}, {50, "1/3"}};
  for (auto [x, label] : clicks) {
    input_.Click({x, 50});
    Step();
    EXPECT_EQ(Label(), label);
  }
  EXPECT_EQ(calls_, (std::vector<int>{2, 3, 2, 1}));
}

TEST_F(StepperTest, ACallbackThatSetsTheValuesIsNotCalledBackAgain) {
  Build();
  int calls = 0;
  // Replaces the recording callback from Build() with one that sets values while the stepper is
  // still reporting. Unless the nested call is kept quiet, it would recurse.
  stepper_->Init([&](int v) {
    ++calls;
    stepper_->SetTotalValue(v + 1, 20);
  });
  // The outer call sets 3/10 and reports 3. The callback then sets 4/20, which takes effect
  // without a second report, so the nested values are the ones that remain.
  stepper_->SetTotalValue(3, 10);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Label(), "4/20");
  EXPECT_EQ(stepper_->pageTotalValue, 20);
  // The next call from outside calls back again.
  stepper_->SetTotalValue(5, 10);
  // Shows that the suppression ends with the outer call and does not silence the stepper for good.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Label(), "6/20");
}

TEST_F(StepperTest, AMissingPartIsOneErrorLineNamingIt) {
  struct Case {
    bool txt, next, prev;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {false, true, true, {"\"txt\""}},
      {true, false, false, {"\"nextBtn\"", "\"prevBtn\""}},
      {true, true, true, {}},
  };
  for (const Case& c : cases) {
    // Each case counts its own messages, so the log is emptied before the build that may write
    // them.
    log_.Sink().Clear();
    Build(c.txt, c.next, c.prev);
    Step();
    stepper_->SetTotalValue(2, 5);
    // A missing button is a null pointer as well. Passing null must not be mistaken for a press on
    // it, which would move page 2 to 3 or 1; the check below expects 2 in all three cases.
    stepper_->OnClickButtons(nullptr);
    EXPECT_EQ(log_.Sink().Count("Stepper on \"stepper\""), c.missing.size());
    for (const auto& name : c.missing) EXPECT_EQ(log_.Sink().Count("no child " + name), 1u) << name;
    EXPECT_EQ(stepper_->pageCurValue, 2);
    engine::Node::Destroy(node_);
    Step();
  }
}

class ProgressBarTest : public testing::ControlsFixture {
 protected:
  // The bar sits inside the mask, so without a mask there is no bar either. Both start with the
  // same width, and the control is returned straight after attaching, without a frame in between.
  ProgressBar* Build(float width, bool mask = true, bool bar = true) {
    node_ = Rect(root_, "progress", 0, 0, 300, 20, false);
    if (mask) {
      engine::Node* m = Rect(node_, "Mask", 0, 0, width, 20, false);
      if (bar) Rect(m, "Bar", 0, 0, width, 20);
    }
    return node_->AddComponent<ProgressBar>();
  }
  engine::Node* node_ = nullptr;
};

TEST_F(ProgressBarTest, SetPercentTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int type;
    const char* direction;
    std::vector<float> args;
    float mask_width, bar_x;
  };
  // Type 0 slides the bar and leaves the mask at 200: 0.25 gives 200 * 0.25 = 50, or -50 for "RL".
  // Type 1 leaves the bar at 0 and narrows the mask, so 0.5 gives 100. Fractions are held between
  // 0 and 1 and NaN counts as empty. A total of zero is empty too, although 3 / 0 in floating
  // point would be infinite and thus full.
  const Case cases[] = {
      {"slide a quarter", 0, "LR", {0.25f}, 200, 50},
      {"slide a quarter right to left", 0, "RL", {0.25f}, 200, -50},
      {"direction is case-sensitive", 0, "rl", {0.25f}, 200, 50},
      {"over full", 0, "LR", {1.5f}, 200, 200},
      {"below empty", 0, "LR", {-1}, 200, 0},
      {"NaN is empty", 0, "RL", {nan}, 200, 0},
      {"mask half", 1, "LR", {0.5f}, 100, 0},
      {"mask over full", 1, "LR", {1.5f}, 200, 0},
      {"mask NaN", 1, "LR", {nan}, 0, 0},
      {"current of total", 0, "LR", {1, 4}, 200, 50},
      {"zero total", 0, "LR", {3, 0}, 200, 0},
      {"zero current", 1, "LR", {0, 5}, 0, 0},
      {"more than the total", 1, "LR", {9, 4}, 200, 0},
      {"infinite over infinite", 0, "LR", {inf, inf}, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressBar* p = Build(200);
    // The full width is already known after attaching, before a percentage has been set.
    EXPECT_EQ(p->totalWidth, 200);
    // Type and direction come before SetPercent, which positions the parts according to them.
    p->SetType(c.type);
    p->lrDirection = c.direction;
    if (c.args.size() == 1)
      p->SetPercent(c.args[0]);
    else
      p->SetPercent(c.args[0], c.args[1]);
    EXPECT_EQ(p->mask->GetTransform().SizeDelta(), (engine::Vec2{c.mask_width, 20}));
    EXPECT_EQ(p->bar->GetTransform().AnchoredPosition(), (engine::Vec2{c.bar_x, 0}));
    engine::Node::Destroy(node_);
    Step();
  }
}

TEST_F(ProgressBarTest, TheWidthIsTakenOnceAndMissingPartsAreNamed) {
  ProgressBar* p = Build(200);
  // Doubling the bar's width after attaching must not matter: half is still 200 * 0.5 = 100, not
  // 200.
  p->bar->GetTransform().SetSizeDelta({400, 20});
  p->SetPercent(0.5f);
  EXPECT_EQ(p->bar->GetTransform().AnchoredPosition().x, 100);
  EXPECT_EQ(log_.Sink().Count("ProgressBar"), 0u);

  ProgressBar* no_bar = Build(200, true, false);
  EXPECT_EQ(log_.Sink().Count("ProgressBar on \"progress\": no child \"Mask/Bar\""), 1u);
  // Without a bar both types are tried, and neither may fail or pick up a width.
  no_bar->SetPercent(0.5f);
  no_bar->SetType(1);
  no_bar->SetPercent(0.5f);
  EXPECT_EQ(no_bar->totalWidth, 0);
  ProgressBar* nothing = Build(200, false, false);
  // The closing quote is part of the search text, so the earlier line about "Mask/Bar" is not
  // counted here.
  EXPECT_EQ(log_.Sink().Count("no child \"Mask\""), 1u);
  nothing->SetPercent(1);
  EXPECT_EQ(log_.Sink().Count("ProgressBar"), 3u);
}

// Puts the toggle and the animation on one node and the animated text on a child. The sizes
// expected here are 16 when off and 20 when on.
class TextAnimationTest : public testing::ControlsFixture {
 protected:
  void Build(bool on, double duration = 0.1) {
    node_ = Rect(root_, "tab", 0, 0, 100, 100);
    toggle_ = node_->AddComponent<engine::Toggle>();
    // The state is set without notifying and before the component exists, so the label's starting
    // size has to come from the toggle's current value, not from a change event.
    toggle_->SetIsOnWithoutNotify(on);
    label_ = Rect(node_, "label", 0, 0, 100, 100, false)->AddComponent<engine::Text>();
    auto component = std::make_unique<UITextAnimation>();
    anim_ = component.get();
    anim_->durationTime = static_cast<float>(duration);
    anim_->SetTargetNode(label_->GetNode());  // as the scene sets it
    // Duration and target are set beforehand, as the component may need them when attached. The
    // node owns it from here on, and anim_ only observes.
    node_->Attach(std::move(component));
    Step();
  }
  int Size() const { return label_->FontSize(); }
  engine::Node* node_ = nullptr;
  engine::Toggle* toggle_ = nullptr;
  engine::Text* label_ = nullptr;
  UITextAnimation* anim_ = nullptr;
};

TEST_F(TextAnimationTest, GrowsWithATweenAndSnapsBack) {
  Build(false);
  EXPECT_EQ(Size(), 16);
  toggle_->SetIsOn(true);
  // Halfway through 0.1 s the eased-out progress is 1 - 0.5 * 0.5 = 0.75, which adds 3 of the 4
  // units.
  Step(0.05);  // half way, eased out: 16 + 4 * 0.75
  EXPECT_EQ(Size(), 19);
  // Brings the total to 0.11 s, just past the duration, so the tween has ended and left the active
  // list.
  Step(0.06);
  EXPECT_EQ(Size(), 20);
  auto& tweens = world_.Service<engine::Tweens>();
  EXPECT_EQ(tweens.ActiveCount(), 0u);
  toggle_->SetIsOn(false);
  EXPECT_EQ(Size(), 16);  // at once, no tween
  EXPECT_EQ(tweens.ActiveCount(), 0u);

  // A toggle that is on from the start shows the large size without a change event.
  Build(true);
  EXPECT_EQ(Size(), 20);
}

TEST_F(TextAnimationTest, TheTweenIsKilledBySwitchingOffAndByDestruction) {
  struct Case {
    const char* name;
    bool destroy;
    int expected;
  };
  const Case cases[] = {{"switched off half way", false, 16}, {"destroyed half way", true, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(false);
    toggle_->SetIsOn(true);
    Step(0.05);
    ASSERT_EQ(Size(), 19);
    if (c.destroy)
      engine::Object::Destroy(anim_);
    else
      toggle_->SetIsOn(false);
    // Half a second passes, five times the duration, which is ample for a leftover tween to change
    // the size.
    for (int i = 0; i < 10; ++i) Step(0.05);  // a live tween would end at 20
    EXPECT_EQ(Size(), c.expected);
    EXPECT_EQ(world_.Service<engine::Tweens>().ActiveCount(), 0u);
    if (c.destroy) {
      // With a listener still attached, switching off would set the size to 16. Staying at 19
      // shows that nothing reacts any more.
      toggle_->SetIsOn(false);  // the listener went with the component
      EXPECT_EQ(Size(), 19);
    }
    engine::Node::Destroy(node_);
    Step();
  }
}

TEST_F(TextAnimationTest, ALabelWithoutAToggleIsOneErrorLine) {
  engine::Node* node = Rect(root_, "lonely", 0, 0, 100, 100);
  auto* label = Rect(node, "label", 0, 0, 100, 100, false)->AddComponent<engine::Text>();
  auto component = std::make_unique<UITextAnimation>();
  component->SetTargetNode(label->GetNode());
  UITextAnimation* anim = component.get();
  node->Attach(std::move(component));
  // The message is written while attaching, before a frame has run.
  EXPECT_EQ(log_.Sink().Count("UITextAnimation on \"lonely\": no Toggle on its node"), 1u);
  Step();
  anim->OnValueChanged(true);
  Step(1);
  EXPECT_EQ(label->FontSize(), 20);  // called directly it still works
}

}  // namespace
}  // namespace shell
