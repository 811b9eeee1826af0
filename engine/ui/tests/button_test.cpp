/*
 * Tests the event type behind the controls' callbacks, a button's click rules and listener calls
 * described in scene data. The event cases change the listener list during a call and let a
 * listener throw. The control cases build a world on a manual clock, act on the components
 * directly and compare counters, text or node state, without pointer input or a tick.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_event.h"

namespace engine {
namespace {

TEST(UiEventTest, ListenersRunInOrderAndChangesDuringInvokeAreSafe) {
  UiEvent<int> event;
  std::vector<std::string> calls;
  // Declared ahead of the first listener, which captures it by reference. The real id is stored
  // below, before Invoke makes that listener read it.
  UiEvent<int>::ListenerId second = 0;
  event.AddListener([&](int v) {
    calls.push_back("first " + std::to_string(v));
    event.RemoveListener(second);  // not called in this round
    event.AddListener([&](int w) { calls.push_back("late " + std::to_string(w)); });  // from the next round
  });
  second = event.AddListener([&](int) { calls.push_back("second"); });
  event.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1"}));
  calls.clear();
  // By now the list also holds the late listener, so silence in the second round shows that one
  // added during a call is removed too.
  event.RemoveAllListeners();
  event.Invoke(2);
  EXPECT_TRUE(calls.empty());
}

TEST(UiEventTest, AThrowingListenerIsLoggedAndTheOthersStillRun) {
  // Must exist before Invoke, or the message logged for the exception would not be captured.
  ScopedLogCapture capture;
  UiEvent<> event;
  int after = 0;
  event.AddListener([] { throw std::runtime_error("boom"); });
  event.AddListener([&] { ++after; });
  event.Invoke();
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(capture.Sink().Contains("boom"));
}

TEST(ButtonTest, ClickRaisesOnClickOnlyWhileInteractableAndActive) {
  World world{WorldOptions{std::make_shared<ManualClock>()}};
  Node* node = Node::Create(world, "btnRetry");
  auto* button = node->AddComponent<Button>();
  int clicks = 0;
  button->OnClick().AddListener([&] { ++clicks; });

  // Just this first call meets an enabled, interactable button on an active node. Interactability
  // and activity are restored before the next condition is tried, so each refusal has a single
  // cause.
  EXPECT_TRUE(button->Click());
  button->SetInteractable(false);
  EXPECT_FALSE(button->Click());
  button->SetInteractable(true);
  node->SetActive(false);
  EXPECT_FALSE(button->Click());
  node->SetActive(true);
  button->SetEnabled(false);
  EXPECT_FALSE(button->Click());
  EXPECT_EQ(clicks, 1);
  // Invoking the event directly calls the listeners whatever the button's state.
  button->OnClick().Invoke();
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Listener calls from scene data fire on the control's own event, whatever value it carries, and
// survive RemoveAllListeners.
TEST(SceneDataListenerTest, ControlsRunTheirSceneCalls) {
  World world{WorldOptions{std::make_shared<ManualClock>()}};
  SceneLoadResult r = SceneLoader::LoadString(world, R"({"nodes": [
    {"name": "b", "components": [{"type": "Button", "fields": {"onClick": [{"target": {"node": "flag"}, "method": "SetActive", "argument": false}]}}]},
    {"name": "t", "components": [{"type": "Toggle", "fields": {"onValueChanged": [{"target": {"node": "label"}, "component": "Text", "method": "text", "argument": "toggled"}]}}]},
    {"name": "s", "components": [{"type": "Slider", "fields": {"onValueChanged": [{"target": {"node": "label"}, "component": "Text", "method": "fontSize", "argument": 30}]}}]},
    {"name": "flag"},
    {"name": "label", "components": [{"type": "Text"}]}
  ]})");
  ASSERT_TRUE(r.Ok()) << r.error;
  // Roots are indexed in the order of the description: 3 is the flag and 4 is the label.
  auto* button = r.roots[0]->GetComponent<Button>();
  auto* toggle = r.roots[1]->GetComponent<Toggle>();
  auto* slider = r.roots[2]->GetComponent<Slider>();
  auto* text = r.roots[4]->GetComponent<Text>();
  button->OnClick().RemoveAllListeners();
  toggle->OnValueChanged().RemoveAllListeners();
  EXPECT_EQ(button->OnClick().PersistentListenerCount(), 1u);
  button->Click();
  EXPECT_FALSE(r.roots[3]->ActiveSelf());
  // The argument comes from the scene, not from the control: the toggle's bool gives the text
  // "toggled", and the slider's 0.5 gives font size 30.
  toggle->SetIsOn(true);
  EXPECT_EQ(text->GetText(), "toggled");
  slider->SetValue(0.5f);
  EXPECT_EQ(text->FontSize(), 30);
  button->SetInteractable(false);
  // Switched on again so that a scene call made by the next click would show as the flag going
  // off.
  r.roots[3]->SetActive(true);
  button->Click();  // a non-interactable button raises nothing
  EXPECT_TRUE(r.roots[3]->ActiveSelf());
}

}  // namespace
}  // namespace engine
