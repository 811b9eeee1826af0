// The small controls and the placeholder control wired from scene data alone: node lists for the
// radio group, named parts for the stepper, and selection events bound to the placeholder control.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_loader.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "shell/ui/input_del_emoji.h"
#include "shell/ui/radio_button_group.h"
#include "shell/ui/stepper.h"
#include "shell/ui/ui_controls.h"

namespace shell {
namespace {

// A rect member for scene text: anchored and pivoted at the lower left, at (x, y).
std::string R(int x, int y, int w, int h) {
  return R"("rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [)" +
         std::to_string(x) + ", " + std::to_string(y) + R"(], "sizeDelta": [)" + std::to_string(w) + ", " +
         std::to_string(h) + "]}";
}

class ControlsSceneTest : public testing::ControlsFixture {
 protected:
  ControlsSceneTest() { RegisterUiControlsComponents(engine::ComponentRegistry::Global()); }
  engine::Node* Load(const std::string& json) {
    engine::SceneLoadResult r = engine::SceneLoader::LoadString(world_, json, "controls.json", {root_});
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.Ok() ? r.roots[0] : nullptr;
  }
  void ClickAt(float x, float y) {
    input_.Click({x, y});
    Step();
  }
};

// The list gives the order (here against the hierarchy's), labels go by position, and a node
// without a toggle keeps its place as an empty entry.
TEST_F(ControlsSceneTest, RadioGroupListsComeFromSceneData) {
  std::string tabs;
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    tabs += std::string(i ? "," : "") + R"({"name": "t)" + n + R"(", )" + R(i * 100, 0, 100, 100) +
            R"(, "components": [{"type": "Image"}, {"type": "Toggle", "fields": {"group": {"node": "tabs"}}}],
              "children": [{"name": "label", "components": [{"type": "Text"}]}]})";
  }
  engine::Node* root = Load(R"({"nodes": [{"name": "tabs", )" + R(0, 0, 500, 100) + R"(,
    "components": [{"type": "ToggleGroup"}, {"type": "RadioButtonGroup", "fields": {
      "toggleList": [{"node": "tabs/t3"}, {"node": "tabs/t2"}, {"node": "tabs/plain"}, {"node": "tabs/t0"}],
      "textList": [{"node": "tabs/t3/label"}, {"node": "tabs/t2/label"}, null, {"node": "tabs/t0/label"}],
      "highlightColor": [1, 0, 0, 1]}}],
    "children": [)" + tabs + R"(, {"name": "plain", )" +
                            R(400, 0, 100, 100) + R"(, "components": [{"type": "Image"}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* group = root->GetComponent<RadioButtonGroup>();
  std::vector<int> clicks;
  group->Init([&](int index) { clicks.push_back(index); });
  Step();  // first active: the lists are taken and listened to
  EXPECT_EQ(log_.Sink().Count("RadioButtonGroup: toggleList[3] \"plain\" has no Toggle"), 1u);
  EXPECT_EQ(log_.Sink().Count("RadioButtonGroup: textList[3] (no node) has no Text"), 1u);
  ASSERT_EQ(group->toggleList.size(), 4u);
  EXPECT_EQ(group->toggleList[0]->GetNode()->Name(), "t3");
  EXPECT_FALSE(group->toggleList[2]);
  EXPECT_EQ(group->textList.size(), 4u);

  ClickAt(250, 50);  // t2: second in the list
  ClickAt(50, 50);   // t0: fourth
  ClickAt(450, 50);  // the plain node: no toggle, nothing changes
  EXPECT_EQ(clicks, (std::vector<int>{2, 4}));
  EXPECT_EQ(group->GetSelectedIndex(), 4);
  auto colour = [&](const char* path) { return root->Find(path)->GetComponent<engine::Text>()->GetColor(); };
  EXPECT_EQ(colour("t0/label"), (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(colour("t2/label"), (engine::Color{1, 1, 1, 1}));
  EXPECT_NE(colour("t1/label"), (engine::Color{1, 0, 0, 1}));  // not in the list: never painted
  group->ShowNum(1);
  EXPECT_TRUE(root->Find("t3")->ActiveSelf());
  EXPECT_FALSE(root->Find("t0")->ActiveSelf());
}

// A run-time list set after the scene's, before the first activity, wins.
TEST_F(ControlsSceneTest, ARunTimeListReplacesTheScenes) {
  engine::Node* root =
      Load(R"({"nodes": [{"name": "tabs", )" + R(0, 0, 200, 100) + R"(,
    "components": [{"type": "RadioButtonGroup", "fields": {"toggleList": [{"node": "tabs/a"}]}}],
    "children": [{"name": "a", )" +
           R(0, 0, 100, 100) + R"(, "components": [{"type": "Image"}, {"type": "Toggle"}]},
                 {"name": "b", )" +
           R(100, 0, 100, 100) + R"(, "components": [{"type": "Image"}, {"type": "Toggle"}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* group = root->GetComponent<RadioButtonGroup>();
  group->SetToggleList({root->Find("b")->GetComponent<engine::Toggle>()});
  Step();
  ASSERT_EQ(group->toggleList.size(), 1u);
  EXPECT_EQ(group->toggleList[0]->GetNode()->Name(), "b");
}

// Parts named in scene data need not carry the default names; their clicks still step.
TEST_F(ControlsSceneTest, StepperPartsComeFromSceneData) {
  engine::Node* root = Load(R"({"nodes": [{"name": "pager", )" + R(0, 0, 300, 100) + R"(,
    "components": [{"type": "Stepper", "fields": {"txt": {"node": "pager/label"}, "nextBtn": {"node": "pager/fwd"},
                                                  "prevBtn": {"node": "pager/back"}, "pageTotalValue": 3}}],
    "children": [
      {"name": "label", )" + R(100, 0, 100, 100) +
                            R"(, "components": [{"type": "Text"}]},
      {"name": "back", )" + R(0, 0, 100, 100) +
                            R"(, "components": [{"type": "Image"}, {"type": "Button"}]},
      {"name": "fwd", )" + R(200, 0, 100, 100) +
                            R"(, "components": [{"type": "Image"}, {"type": "Button"}]},
      {"name": "txt", "components": [{"type": "Text"}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* stepper = root->GetComponent<Stepper>();
  std::vector<int> pages;
  stepper->Init([&](int v) { pages.push_back(v); });
  Step();
  EXPECT_EQ(log_.Sink().Count("Stepper on"), 0u);
  EXPECT_EQ(root->Child(root->ChildCount() - 1)->Name(), "label");  // the named label draws on top
  stepper->SetTotalValue(1, 3);
  ClickAt(250, 50);
  ClickAt(250, 50);
  ClickAt(50, 50);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(root->Find("label")->GetComponent<engine::Text>()->GetText(), "2/3");
  EXPECT_EQ(root->Find("txt")->GetComponent<engine::Text>()->GetText(), "");  // the named part wins

  // A named node without the part is an error naming the field and the node; no fallback by name.
  engine::Node* broken = Load(R"({"nodes": [{"name": "broken", "components": [{"type": "Stepper",
      "fields": {"nextBtn": {"node": "broken/txt"}}}],
    "children": [{"name": "txt", "components": [{"type": "Text"}]}, {"name": "prevBtn", "components": [{"type": "Button"}]},
                 {"name": "nextBtn", "components": [{"type": "Button"}]}]}]})");
  ASSERT_NE(broken, nullptr);
  Step();
  EXPECT_EQ(log_.Sink().Count("Stepper on \"broken\": nextBtn \"txt\" has no Button"), 1u);
  EXPECT_EQ(log_.Sink().Count("Stepper on \"broken\""), 1u);
}

// The field's selection events reach the placeholder control through an event trigger's calls.
TEST_F(ControlsSceneTest, PlaceholderControlBoundToTheFieldsSelection) {
  engine::Node* root = Load(R"({"nodes": [{"name": "form", )" + R(0, 0, 400, 200) + R"(, "children": [
    {"name": "field", )" + R(0, 0, 300, 40) +
                            R"(,
     "components": [{"type": "Image"},
                    {"type": "InputField", "fields": {"textComponent": {"node": "form/field/text"}}},
                    {"type": "InputFieldPlaceHolderControl", "fields": {"inputField": {"node": "form/field"},
                                                                        "placeholder": {"node": "form/field/hint"}}},
                    {"type": "EventTrigger", "fields": {
                      "select": [{"target": {"node": "form/field"}, "component": "InputFieldPlaceHolderControl", "method": "onSelected"}],
                      "deselect": [{"target": {"node": "form/field"}, "component": "InputFieldPlaceHolderControl", "method": "onDeselected"}]}}],
     "children": [{"name": "text", "components": [{"type": "Text"}]},
                  {"name": "hint", "components": [{"type": "Text", "fields": {"text": "name"}}]}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* hint = root->Find("field/hint")->GetComponent<engine::Text>();
  Step();
  struct Case {
    const char* what;
    float x;
    const char* typed;
    bool hint_enabled;
  };
  const Case steps[] = {
      {"focus the empty field", 50, nullptr, false},
      {"leave it empty", 350, nullptr, true},
      {"focus and type", 50, "ab", false},
      {"leave it with text", 350, nullptr, false},
  };
  for (const Case& s : steps) {
    SCOPED_TRACE(s.what);
    ClickAt(s.x, 20);
    if (s.typed) {
      input_.Type(s.typed);
      Step();
    }
    EXPECT_EQ(hint->Enabled(), s.hint_enabled);
  }
  EXPECT_EQ(log_.Sink().Count("select"), 4u);  // "select" twice, "deselect" twice
  EXPECT_EQ(log_.Sink().Count("deselect"), 2u);
}

}  // namespace
}  // namespace shell
