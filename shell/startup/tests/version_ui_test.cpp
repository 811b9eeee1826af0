/*
 * Drives the loading panel's static functions against a node tree built by hand. SetUp creates the
 * panel with the child names used here, adds VersionUI last and runs one frame, after which its
 * static handles point at those nodes. The tests then call the functions as other code would and
 * move a manual clock to watch the bar and the labels. The handles turn empty when their nodes are
 * destroyed, and the calls must then do nothing.
 */
#include "shell/startup/version_ui.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "lua/runtime.h"
#include "shell/script_host/lua_manager.h"

namespace shell {
namespace {

class VersionUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::WorldOptions options;
    options.clock = clock_;
    world_ = std::make_unique<engine::World>(options);
    panel_ = engine::Node::Create(*world_, "LoadingPanel");
    canvas_ = panel_->AddComponent<engine::Canvas>();
    state_ = engine::Node::Create(*world_, "stateLbl", panel_)->AddComponent<engine::Text>();
    speed_ = engine::Node::Create(*world_, "speedLbl", panel_)->AddComponent<engine::Text>();
    // The panel starts with values that are wrong on purpose: a disabled label, stale text, a bar
    // at 0.8 and a half-size button. FirstDisplay can then tell a real reset from a lucky default.
    state_->SetEnabled(false);
    speed_->SetText("stale");
    slider_ = engine::Node::Create(*world_, "Slider", panel_)->AddComponent<engine::Slider>();
    slider_->SetValue(0.8f);
    retry_ = engine::Node::Create(*world_, "btnRetry", panel_);
    button_ = retry_->AddComponent<engine::Button>();
    retry_->GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
    events_ = engine::Node::Create(*world_, "EventSystem", panel_);
    events_->AddComponent<engine::EventSystem>();
    // VersionUI comes after the whole panel so that its first frame finds the nodes in place.
    engine::Node::Create(*world_, "Startup")->AddComponent<VersionUI>();
    // A frame of zero seconds lets components start without moving any animation forward.
    Tick(0);
  }

  void Tick(double seconds) {
    clock_->Advance(seconds);
    world_->Tick();
  }

  engine::ScopedLogCapture log_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::World> world_;
  // The nodes and components belong to the world. These plain pointers are good only until a test
  // destroys the node behind them.
  engine::Node* panel_ = nullptr;
  engine::Canvas* canvas_ = nullptr;
  engine::Text* state_ = nullptr;
  engine::Text* speed_ = nullptr;
  engine::Slider* slider_ = nullptr;
  engine::Node* retry_ = nullptr;
  engine::Button* button_ = nullptr;
  engine::Node* events_ = nullptr;
};

TEST_F(VersionUITest, FirstDisplay) {
  EXPECT_EQ(VersionUI::loadingPanelTrans.Get(), panel_);
  EXPECT_EQ(VersionUI::slider.Get(), slider_);
  EXPECT_EQ(VersionUI::btn.Get(), retry_);
  EXPECT_TRUE(state_->Enabled());
  EXPECT_EQ(state_->GetText(), "Checking resources");
  EXPECT_EQ(speed_->GetText(), "");
  EXPECT_EQ(slider_->Value(), 0.0f);
  EXPECT_EQ(canvas_->SortingOrder(), -1);
  EXPECT_FALSE(retry_->ActiveSelf());
  EXPECT_EQ(retry_->GetTransform().LocalScale(), (engine::Vec3{1, 1, 1}));
}

TEST_F(VersionUITest, RealProgressStopsTheFakeOne) {
  VersionUI::showTween();
  Tick(5);
  // The fake progress takes 10 seconds, so 5 seconds is halfway. OutQuad gives 1 - (1 - 0.5)^2 =
  // 0.75 there.
  EXPECT_NEAR(slider_->Value(), engine::Evaluate(engine::Ease::OutQuad, 0.5f), 1e-4);
  VersionUI::setversionUILoading(0.3f);
  EXPECT_EQ(slider_->Value(), 0.3f);
  // This brings the total to 11 seconds, past the tween's end, so a tween still running would have
  // pushed the bar to 1.
  Tick(6);
  EXPECT_EQ(slider_->Value(), 0.3f);
  EXPECT_FALSE(VersionUI::tween.IsActive());
}

TEST_F(VersionUITest, SecondShowTweenRestartsFromZero) {
  VersionUI::showTween();
  Tick(5);
  // showTween replaces the static handle, so a copy is kept to see that the first tween was
  // stopped.
  engine::Tween first = VersionUI::tween;
  VersionUI::showTween();
  EXPECT_FALSE(first.IsActive());
  // A frame without time lets the new tween write its starting value to the bar.
  Tick(0);
  EXPECT_NEAR(slider_->Value(), 0.0f, 1e-4);
  Tick(5);  // the first would have reached 1 by now
  EXPECT_NEAR(slider_->Value(), engine::Evaluate(engine::Ease::OutQuad, 0.5f), 1e-4);
  Tick(5);
  EXPECT_EQ(slider_->Value(), 1.0f);
}

TEST_F(VersionUITest, HideLoadingPanel) {
  VersionUI::setversionUIString("Downloading", "1.2 MB/s");
  VersionUI::showTryAgainCheckUpate();
  EXPECT_TRUE(retry_->ActiveSelf());
  // An empty text leaves the state line as it was. Despite the function's name the panel stays
  // active; only the speed line, the event system and the retry button go.
  VersionUI::hideLoadingPanel("");
  EXPECT_EQ(state_->GetText(), "Downloading");
  EXPECT_FALSE(speed_->Enabled());
  EXPECT_FALSE(events_->ActiveSelf());
  EXPECT_FALSE(retry_->ActiveSelf());
  EXPECT_TRUE(panel_->ActiveSelf());
  EXPECT_TRUE(state_->Enabled());
  VersionUI::hideLoadingPanel("Done");
  EXPECT_EQ(state_->GetText(), "Done");
}

TEST_F(VersionUITest, StringsGoOnlyWhereTheirLinesExist) {
  engine::Object::Destroy(speed_->GetNode());
  // Destruction takes effect with the next frame, so one is run before the labels are used.
  Tick(0);
  VersionUI::setversionUIString("Checking", "fast");
  EXPECT_EQ(state_->GetText(), "Checking");
}

TEST_F(VersionUITest, RetryHidesTheButtonRunsTheScriptsRetryAndRestartsTheBar) {
  // No script host runs in this fixture, so the test supplies the shared Lua environment itself.
  LuaManager::luaEnv = std::make_shared<luab::Runtime>();
  LuaManager::DoString("retries = 0; Ver = { again = function() retries = retries + 1 end }");
  // The bar is moved away from zero so that a value near 0 after the click proves a restart.
  VersionUI::setversionUILoading(0.6f);
  VersionUI::showTryAgainCheckUpate();
  ASSERT_TRUE(button_->Click());
  EXPECT_FALSE(retry_->ActiveSelf());
  EXPECT_TRUE(VersionUI::tween.IsActive());
  Tick(0);
  EXPECT_NEAR(slider_->Value(), 0.0f, 1e-4);
  // The Lua assert turns a wrong count into an exception, so a retry called twice fails as well as
  // one never called.
  EXPECT_NO_THROW(LuaManager::DoString("assert(retries == 1)"));

  // Scripts without the retry entry: logged, and the bar still restarts.
  LuaManager::DoString("Ver = nil");
  VersionUI::showTryAgainCheckUpate();
  // Setting real progress also stops the tween left by the first click, so an active tween
  // afterwards can only come from the second.
  VersionUI::setversionUILoading(0.6f);
  ASSERT_TRUE(button_->Click());
  EXPECT_TRUE(log_.Sink().Contains("VersionUI: retry failed"));
  EXPECT_TRUE(VersionUI::tween.IsActive());
  // The environment is static and would otherwise carry over into later tests.
  LuaManager::luaEnv.reset();
}

TEST_F(VersionUITest, DestroyedPanelMakesTheCallsHarmless) {
  engine::Object::Destroy(panel_);
  Tick(0);
  EXPECT_FALSE(VersionUI::loadingPanelTrans);
  VersionUI::setversionUIString("a", "b");
  VersionUI::setversionUILoading(0.5f);
  VersionUI::showTween();
  VersionUI::hideLoadingPanel("x");
  VersionUI::showTryAgainCheckUpate();
  // One more second of frames would expose an animation still trying to move the destroyed bar.
  Tick(1);
}

}  // namespace
}  // namespace shell
