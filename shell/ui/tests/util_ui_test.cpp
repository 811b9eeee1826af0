// Click registration behind the global debounce, toggle and slider registration, run-time
// listeners against scene-data ones, and the 64-bit bit helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/scene_loader.h"
#include "engine/ui/button.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "shell/ui/j_button.h"
#include "shell/ui/record_btn_destroy.h"
#include "shell/ui/util_ui.h"
#include "ui_fixture.h"

namespace shell {
namespace {

class UtilUiTest : public testing::UiFixture {
 protected:
  // Without a parent the node goes under root_. The rect is 100 by 100 at the given x, so tests
  // that need separate targets pass x values at least 200 apart.
  engine::Node* ButtonNode(const std::string& name, float x, engine::Node* parent = nullptr) {
    engine::Node* node = Rect(parent ? parent : root_, name, x, 0, 100, 100);
    node->AddComponent<engine::Button>();
    return node;
  }
  // The returned callback captures this, so it must not run after the fixture is gone. The tag is
  // copied in and written before the name, which tells apart two registrations on the same node.
  std::function<void(std::string)> Record(std::string tag = "") {
    return [this, tag](std::string name) { clicks_ += (clicks_.empty() ? "" : " ") + tag + name; };
  }
  // Names in call order, separated by single spaces, so one string comparison checks both which
  // handlers ran and in what sequence.
  std::string clicks_;
};

TEST_F(UtilUiTest, DebounceTableOnTheInjectedClock) {
  struct Click {
    char button;
    double at;  // seconds after the state was set up
  };
  struct Case {
    const char* name;
    bool debounce;
    std::vector<Click> clicks;
    const char* reached;
  };
  // The second and third rows pin the edge of the window: a gap of exactly 0.5 s is still dropped,
  // 0.6 s passes. In the fifth row the click at 0.4 s is dropped and the one at 0.6 s passes
  // although only 0.2 s separates them, so a dropped click does not restart the window.
  const Case cases[] = {
      {"another button +0.3 s", true, {{'A', 1.0}, {'B', 1.3}}, "A"},
      {"another button exactly +0.5 s", true, {{'A', 1.0}, {'B', 1.5}}, "A"},
      {"another button +0.6 s", true, {{'A', 1.0}, {'B', 1.6}}, "A B"},
      {"the same button +0.2 s", true, {{'A', 1.0}, {'A', 1.2}}, "A"},
      {"within 0.5 s of set-up, then after", true, {{'A', 0.4}, {'A', 0.6}}, "A"},
      {"debounce off", false, {{'A', 1.0}, {'B', 1.1}, {'A', 1.2}}, "A B A"},
  };
  // Each case starts 10 s after the one before, so the clock only moves forward and no click of an
  // earlier case falls within 0.5 s of a later one.
  double base = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base += 10;
    TickAt(base);
    // Runs after the clock has moved, so clickTime starts at base; the row that clicks 0.4 s in
    // depends on that.
    UtilUi::SetUp();
    UtilUi::isDoClickDetection(c.debounce);
    engine::Node* a = ButtonNode("A", 0);
    engine::Node* b = ButtonNode("B", 200);
    UtilUi::RegisterClick(a, std::nullopt, Record());
    UtilUi::RegisterClick(b, "", Record());
    clicks_.clear();
    for (const auto& click : c.clicks) ClickAt(click.button == 'A' ? a : b, base + click.at);
    EXPECT_EQ(clicks_, c.reached);
    // With the debounce off the time test never runs: nothing moves clickTime.
    if (!c.debounce) EXPECT_EQ(UtilUi::clickTime, base);
    // The next case puts its buttons at the same spots, so these two are destroyed and a step is
    // run before it begins.
    engine::Object::Destroy(a);
    engine::Object::Destroy(b);
    Step();
  }
}

TEST_F(UtilUiTest, EveryListenerOfOneClickPassesAndChildrenCarryTheirOwnNames) {
  TickAt(5);
  UtilUi::isDoClickDetection(true);
  engine::Node* panel = ButtonNode("panel", 0);
  // Made under root_ first and then moved below a new "row" node inside panel, which gives it the
  // path row/btnOk used in the second registration.
  engine::Node* ok = ButtonNode("btnOk", 300, nullptr);
  ok->SetParent(engine::Node::Create(world_, "row", panel), false);
  // Two registrations on one button, the second listing a child; "row/btnOk;;missing" also has
  // an empty path and one that finds nothing.
  UtilUi::RegisterClick(panel, std::nullopt, Record("1:"));
  UtilUi::RegisterClick(panel, "row/btnOk;;missing", Record("2:"));
  // ButtonNode adds no such component, so registering must have put it on both the registering
  // node and the child found by path.
  EXPECT_NE(panel->GetComponent<RecordBtnDestroy>(), nullptr);
  EXPECT_NE(ok->GetComponent<RecordBtnDestroy>(), nullptr);

  ClickAt(panel, 6);
  EXPECT_EQ(clicks_, "1:panel 2:panel");  // the second passes: same node, another handler
  // The child 0.1 s later: its handler tests the registering node, which the record names.
  ClickAt(ok, 6.1);
  EXPECT_EQ(clicks_, "1:panel 2:panel 2:btnOk");
  // The record has moved from panel to btnOk, which makes the next click on panel one on another
  // button: 6.3 - 6.1 is 0.2 s, inside the window.
  EXPECT_EQ(UtilUi::preGameObj.Get(), ok);
  // Now the record names the child: a click on the panel within the window is dropped.
  ClickAt(panel, 6.3);
  EXPECT_EQ(clicks_, "1:panel 2:panel 2:btnOk");
}

// Finger 2 makes the same tap twice, first while finger 1 is down and then after it is lifted. The
// ticks are whole seconds apart, so the 0.5 s window cannot account for the first tap being lost.
TEST_F(UtilUiTest, ASecondTouchDropsDebouncedClicks) {
  TickAt(5);
  engine::Node* a = ButtonNode("A", 0);
  UtilUi::RegisterClick(a, std::nullopt, Record());
  // A finger rests on the background while another taps the button.
  input_.TouchDown(1, {700, 500});
  TickAt(6);
  input_.TouchDown(2, Centre(a));
  input_.TouchUp(2, Centre(a));
  TickAt(7);
  EXPECT_EQ(clicks_, "");
  input_.TouchUp(1, {700, 500});
  TickAt(8);
  input_.TouchDown(2, Centre(a));
  input_.TouchUp(2, Centre(a));
  TickAt(9);
  EXPECT_EQ(clicks_, "A");
}

TEST_F(UtilUiTest, ToggleAndSliderChangesReachTheirCallbacksUndebounced) {
  TickAt(5);
  UtilUi::isDoClickDetection(true);
  engine::Node* group = Rect(root_, "group", 0, 0, 100, 100);
  auto* own = group->AddComponent<engine::Toggle>();
  engine::Node* t1 = Rect(group, "t1", 200, 0, 100, 100);
  auto* toggle1 = t1->AddComponent<engine::Toggle>();
  engine::Node* s1 = Rect(group, "s1", 400, 0, 100, 100);
  auto* slider1 = s1->AddComponent<engine::Slider>();
  auto* own_slider = group->AddComponent<engine::Slider>();

  std::string toggles;
  // Both lists name t1 and s1, yet t1 has no slider and s1 has no toggle, so each registration
  // must pass over a child without its kind of control. The group's own toggle and slider are
  // registered along with the children.
  UtilUi::RegisterToggleClick(group, "t1;s1", [&](std::string name) { toggles += name + " "; });
  int slides = 0;
  UtilUi::RegisterSliderValueChanged(group, "s1;t1", [&] { ++slides; });
  own->SetIsOn(true);
  own->SetIsOn(false);
  toggle1->SetIsOn(true);
  EXPECT_EQ(toggles, "group group t1 ");  // on and off alike, no debounce
  own_slider->SetValue(0.5f);
  slider1->SetValue(0.25f);
  // One change comes from the group's own slider and one from s1. This callback receives no name,
  // so a count is all it can record.
  EXPECT_EQ(slides, 2);
}

TEST_F(UtilUiTest, RemoveAllClickKeepsSceneDataListenersAndSilencesAJButton) {
  TickAt(5);
  // The onClick entry targets flag, a node listed later in the same data. Its SetActive(false) is
  // the visible trace of the scene-data listener, which writes nothing to clicks_.
  engine::SceneLoadResult scene = engine::SceneLoader::LoadString(world_, R"({"nodes": [
    {"name": "btn", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]},
     "components": [{"type": "Image"}, {"type": "JButton", "fields": {
       "onClick": [{"target": {"node": "flag"}, "method": "SetActive", "argument": false}]}}]},
    {"name": "flag"}
  ]})", "test scene", {root_});
  // Stops the test on a failed load, before roots[0] (btn) and roots[1] (flag) are indexed in the
  // order of the data.
  ASSERT_TRUE(scene.Ok()) << scene.error;
  engine::Node* btn = scene.roots[0];
  auto* jb = btn->GetComponent<JButton>();
  ASSERT_NE(jb, nullptr);
  jb->onClickHanlder = Record("handler:");
  UtilUi::RegisterClick(btn, std::nullopt, Record("registered:"));
  ClickAt(btn, 6);
  EXPECT_EQ(clicks_, "handler:btn registered:btn");
  EXPECT_FALSE(scene.roots[1]->ActiveSelf());

  // The first click switched flag off. Unless it is switched on again, the last check would hold
  // even if the scene's call had not run a second time.
  scene.roots[1]->SetActive(true);
  UtilUi::RemoveAllClick(btn);
  clicks_.clear();
  ClickAt(btn, 7);
  EXPECT_EQ(clicks_, "");
  EXPECT_FALSE(scene.roots[1]->ActiveSelf());  // the scene's call still ran
}

TEST_F(UtilUiTest, ClearChildAndTranslate) {
  engine::Node* parent = Rect(root_, "p", 10, 20, 100, 100);
  for (const char* name : {"a", "b", "c"}) engine::Node::Create(world_, name, parent);
  // The children are counted only after a step, so the test does not require them to be gone as
  // soon as ClearChild returns. The null call has no check of its own: it must simply come back.
  UtilUi::ClearChild(parent);
  UtilUi::ClearChild(nullptr);
  Step();
  EXPECT_EQ(parent->ChildCount(), 0u);
  parent->GetTransform().SetLocalPosition({1, 2, 3});
  UtilUi::RectTransformTranslate(parent, 5, -7);
  EXPECT_EQ(parent->GetTransform().LocalPosition(), (engine::Vec3{6, -5, 3}));
}

// The mask is a bit index that wraps at 64, not a bit pattern: 64 selects bit 0, 65 selects bit 1
// and -1 selects bit 63, the sign bit.
TEST(UtilUiBits, GetAndSetTable) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Get {
    int64_t integer;
    int32_t mask;
    int64_t bit;
  };
  // Reading bit 63 of kMin must give 1, not -1, so a sign-extending shift has to be masked to one
  // bit. The rows with bit 40 would fail if the shift were done in 32 bits.
  const Get gets[] = {{5, 2, 1}, {5, 1, 0}, {5, 0, 1}, {1, 64, 1}, {2, 65, 1}, {kMin, 63, 1},
                      {kMin, -1, 1}, {-1, 40, 1}, {kMin, 62, 0}, {int64_t{1} << 40, 40, 1}};
  for (const auto& g : gets)
    EXPECT_EQ(UtilUi::getIntegerBit(g.integer, g.mask), g.bit) << g.integer << " bit " << g.mask;
  struct Set {
    int64_t integer;
    int32_t mask;
    bool flag;
    int64_t result;
  };
  // Clearing bit 2 of 5 (binary 101) leaves 1 and setting bit 1 makes 7, while setting bit 0 of 7
  // changes nothing. Clearing the sign bit of -1 leaves the largest int64_t.
  const Set sets[] = {{0, 63, true, kMin},   {0, -1, true, kMin},      {-1, 63, false, std::numeric_limits<int64_t>::max()},
                      {0, 64, true, 1},      {5, 2, false, 1},         {5, 1, true, 7},
                      {0, 40, true, int64_t{1} << 40}, {7, 0, true, 7}};
  for (const auto& s : sets)
    EXPECT_EQ(UtilUi::setIntegerBit(s.integer, s.mask, s.flag), s.result) << s.integer << " bit " << s.mask;
}

}  // namespace
}  // namespace shell
