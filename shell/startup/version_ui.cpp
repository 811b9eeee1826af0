/*
 * Drives the loading panel of the start scene: two texts, a progress slider and a retry button.
 * OnStart looks the widgets up and keeps the panel, slider and button in static references, which
 * the static methods test before each use, so a missing widget is skipped. After a retry a tween
 * fakes progress, and the next real status or progress value stops it.
 */
#include "shell/startup/version_ui.h"

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "shell/script_host/lua_manager.h"

namespace shell {

engine::Ref<engine::Node> VersionUI::loadingPanelTrans;
engine::Ref<engine::Slider> VersionUI::slider;
engine::Ref<engine::Node> VersionUI::btn;
engine::Tween VersionUI::tween;

namespace {

// Searches the panel on each call and gives null if the panel, the child or its text component is
// missing.
engine::Text* PanelText(const char* name) {
  engine::Node* panel = VersionUI::loadingPanelTrans.Get();
  engine::Node* node = panel ? panel->Find(name) : nullptr;
  return node ? node->GetComponent<engine::Text>() : nullptr;
}

}  // namespace

void VersionUI::OnStart() {
  engine::Node* panel = engine::Node::FindActive(GetWorld(), "LoadingPanel");
  // Stored before the check, so a failed search clears an older panel, and before PanelText, which
  // reads it.
  loadingPanelTrans = panel;
  if (!panel) {
    engine::Log::Error("VersionUI: the start scene has no active \"LoadingPanel\"");
    return;
  }
  engine::Text* state = PanelText("stateLbl");
  engine::Text* speed = PanelText("speedLbl");
  auto* canvas = panel->GetComponent<engine::Canvas>();
  engine::Node* slider_node = panel->Find("Slider");
  slider = slider_node ? slider_node->GetComponent<engine::Slider>() : nullptr;

  if (state) state->SetEnabled(true);
  if (speed) speed->SetEnabled(true);
  if (canvas) canvas->GetNode()->SetActive(true);
  if (slider) slider->SetEnabled(true);

  if (state) state->SetText("Checking resources");
  if (speed) speed->SetText("");
  if (slider) slider->SetValue(0);
  if (canvas) canvas->SetSortingOrder(-1);

  engine::Node* retry = panel->Find("btnRetry");
  btn = retry;
  if (!retry) return;
  // The listener captures nothing, so it does not depend on this component staying alive.
  if (auto* button = retry->GetComponent<engine::Button>()) button->OnClick().AddListener([] { OnRetry(); });
  retry->SetActive(false);
  retry->GetTransform().SetLocalScale({1, 1, 1});
}

// Hides the button before running the script, so one press gives one retry. A script error is
// logged and the fake progress starts anyway.
void VersionUI::OnRetry() {
  if (engine::Node* b = btn.Get()) b->SetActive(false);
  try {
    LuaManager::DoString("Ver.again()");
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("VersionUI: retry failed: ") + e.what());
  }
  showTween();
}

void VersionUI::StopTween() {
  tween.Kill();
  tween = engine::Tween();
}

void VersionUI::onProgress(float value) {
  if (engine::Slider* s = slider.Get()) s->SetValue(value);
}

// Stops the previous tween first, so no two move the slider at once. Without a slider it falls
// back to the current world, and does nothing if there is none.
void VersionUI::showTween() {
  StopTween();
  engine::Slider* s = slider.Get();
  engine::World* world = s ? &s->GetWorld() : engine::World::Current();
  if (!world) return;
  tween = world->Service<engine::Tweens>().To(0.0f, 1.0f, kFakeProgressSeconds, [](float v) { onProgress(v); });
  if (s) tween.SetLink(s);
}

void VersionUI::setversionUIString(const std::string& str1, const std::string& str2) {
  StopTween();
  if (engine::Text* state = PanelText("stateLbl")) state->SetText(str1);
  if (engine::Text* speed = PanelText("speedLbl")) speed->SetText(str2);
}

// A tween left running would overwrite pc at its next step.
void VersionUI::setversionUILoading(float pc) {
  StopTween();
  onProgress(pc);
}

// An empty str keeps the current state text. The panel itself stays active; only the speed text,
// its "EventSystem" child and the retry button are switched off.
void VersionUI::hideLoadingPanel(const std::string& str) {
  StopTween();
  if (!str.empty())
    if (engine::Text* state = PanelText("stateLbl")) state->SetText(str);
  if (engine::Text* speed = PanelText("speedLbl")) speed->SetEnabled(false);
  if (engine::Node* panel = loadingPanelTrans.Get())
    if (engine::Node* events = panel->Find("EventSystem")) events->SetActive(false);
  if (engine::Node* b = btn.Get()) b->SetActive(false);
}

void VersionUI::showTryAgainCheckUpate() {
  if (engine::Node* b = btn.Get()) b->SetActive(true);
}

}  // namespace shell
