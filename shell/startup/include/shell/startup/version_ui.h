#pragma once
// Drives the loading panel of the start scene while the shell starts and the scripts update
// content: a state line, a speed line, a progress bar and a retry button.
//
// The panel is found by name when the component first becomes active: "LoadingPanel" (among all
// active nodes, with a Canvas of its own) and its children "stateLbl", "speedLbl" (Text),
// "Slider" (Slider, 0..1), "btnRetry" (Button) and "EventSystem". Everything else is static: one
// panel per app, driven by the scripts. Statics hold weak handles, so a destroyed panel makes the
// calls do nothing.
//
// The bar has two sources: real progress from the scripts (setversionUILoading), and a fake
// animation from 0 to 1 over 10 seconds (showTween) for when there is nothing real to report.
// Every real report stops the fake animation first. Frame loop only.

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tween/tween.h"

namespace engine {
class Node;
class Slider;
}  // namespace engine

namespace shell {

class VersionUI : public engine::Component {
 public:
  std::string TypeName() const override { return "VersionUI"; }

  static engine::Ref<engine::Node> loadingPanelTrans;
  static engine::Ref<engine::Slider> slider;
  static engine::Ref<engine::Node> btn;
  static engine::Tween tween;

  static constexpr double kFakeProgressSeconds = 10;

  static void onProgress(float value);
  // Restarts the fake progress animation from 0 (a running one is dropped, not finished).
  static void showTween();
  // Sets the state and speed lines, each only when the panel has it.
  static void setversionUIString(const std::string& str1, const std::string& str2);
  static void setversionUILoading(float pc);
  // Shows `str` on the state line unless it is empty; hides the speed line, the panel's event
  // system and the retry button. The panel, the state line and the bar stay.
  static void hideLoadingPanel(const std::string& str);
  static void showTryAgainCheckUpate();

 protected:
  // Finds the panel, shows "Checking resources", an empty speed line and an empty bar, draws the
  // panel's canvas at sorting order -1 and hides the retry button.
  void OnStart() override;

 private:
  // Hides the button, runs "Ver.again()" in the scripts and restarts the fake progress.
  static void OnRetry();
  static void StopTween();
};

}  // namespace shell
