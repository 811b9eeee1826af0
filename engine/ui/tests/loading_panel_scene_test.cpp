/*
 * Loads a loading panel from a scene description and checks that it works as a live interface. The
 * first half finds nodes by name and compares what their components report with the fields in the
 * text. The second half adds a listener to the retry button and clicks it through queued input,
 * then switches the event system off and compares a queued click with a direct one.
 */
#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

// The loading panel as a start scene lays it out, built from the global registry.
constexpr const char* kPanel = R"({
  "nodes": [{
    "name": "LoadingPanel",
    "rect": {"pivot": [0, 0], "sizeDelta": [720, 1280]},
    "components": [{"type": "Canvas", "fields": {"sortingOrder": 3}}],
    "children": [
      {"name": "stateLbl", "active": false, "rect": {"anchoredPosition": [0, -100], "sizeDelta": [600, 40]},
       "components": [{"type": "Text", "fields": {"text": "", "color": [1, 1, 1], "fontSize": 24}}]},
      {"name": "speedLbl", "rect": {"anchoredPosition": [0, -140], "sizeDelta": [600, 40]},
       "components": [{"type": "Text", "fields": {"text": "0 KB/s"}}]},
      {"name": "Slider", "rect": {"anchoredPosition": [0, -200], "sizeDelta": [600, 20]},
       "components": [{"type": "Slider", "fields": {"value": 0.25, "interactable": false,
                                                    "fillRect": {"node": "LoadingPanel/Slider/Fill"}}}],
       "children": [{"name": "Fill", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                     "components": [{"type": "Image", "fields": {"color": [0.2, 0.8, 0.2, 1], "raycastTarget": false}}]}]},
      {"name": "btnRetry", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                    "anchoredPosition": [300, 100], "sizeDelta": [120, 60]},
       "components": [{"type": "Image"}, {"type": "Button"}]},
      {"name": "EventSystem", "components": [{"type": "EventSystem"}]}
    ]
  }]
})";

TEST(LoadingPanelSceneTest, SceneDescriptionBuildsAWorkingPanel) {
  auto clock = std::make_shared<ManualClock>();
  World world{WorldOptions{clock}};
  SceneLoadResult result = SceneLoader::LoadString(world, kPanel, "start.json");
  // Stops the test here on a failed load, since the lines below dereference nodes the description
  // should have made.
  ASSERT_TRUE(result.Ok()) << result.error;

  Node* panel = Node::FindActive(world, "LoadingPanel");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetComponent<Canvas>(), nullptr);
  EXPECT_EQ(panel->GetComponent<Canvas>()->SortingOrder(), 3);
  // Looks the component up by its registered name, so the cast also checks that "Text" built a
  // Text. The node starts inactive, which means Find has to reach inactive children.
  auto* state = dynamic_cast<Text*>(panel->Find("stateLbl")->GetComponent("Text"));
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(panel->Find("stateLbl")->ActiveSelf());
  EXPECT_EQ(state->FontSize(), 24);
  EXPECT_EQ(panel->Find("speedLbl")->GetComponent<Text>()->GetText(), "0 KB/s");
  auto* slider = panel->Find("Slider")->GetComponent<Slider>();
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->Value(), 0.25f);
  EXPECT_FALSE(slider->Interactable());
  EXPECT_EQ(slider->FillRect(), panel->Find("Slider/Fill"));
  // The scene anchors Fill from 0 to 1, the full 600. A width of 150 shows that the slider moved
  // the upper anchor to 0.25, with a size delta of 0 adding nothing.
  EXPECT_FLOAT_EQ(panel->Find("Slider/Fill")->GetTransform().RectSize().x, 150);  // a quarter of 600

  // The retry button takes run-time listeners and clicks through the panel's event system.
  auto* retry = panel->Find("btnRetry")->GetComponent<Button>();
  ASSERT_NE(retry, nullptr);
  int clicks = 0;
  retry->OnClick().AddListener([&] { ++clicks; });
  UiInput& input = world.Service<UiInput>();
  // The button spans 300 to 420 by 100 to 160 from the panel's lower-left corner, so this point is
  // inside it.
  input.Click({350, 120});
  clock->Advance(0.1);
  // The queued click is delivered during the tick, so the count is read after it.
  world.Tick();
  EXPECT_EQ(clicks, 1);

  // The button itself stays active and interactable, so an unchanged count comes from the event
  // system being off.
  panel->Find("EventSystem")->SetActive(false);
  input.Click({350, 120});
  clock->Advance(0.1);
  world.Tick();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(retry->Click());  // programmatic clicks do not need the event system
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace engine
