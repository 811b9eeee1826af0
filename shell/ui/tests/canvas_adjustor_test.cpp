/*
 * Checks how a UI is fitted to phone and tablet screens by reading back the camera viewport, the
 * side masks and the scalers' match value. Tests using Build attach the adjustor to a finished
 * hierarchy and look at the result at once, without a tick. The last test names the component in
 * the scene data instead, and there it adapts only during the first Tick. In both routes the
 * screen size lives in a service of the fixture's world and has to be set before the adjustor
 * reads it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/platform/screen.h"
#include "engine/platform/system_info.h"
#include "engine/ui/canvas_scaler.h"
#include "shell/ui/canvas_adjustor.h"
#include "ui_fixture.h"

namespace shell::testing {
namespace {

// The hierarchy the adjustor expects: camera, a canvas with a scaler (one more under an inactive
// panel), and the mask layer.
constexpr const char* kScene = R"({"nodes":[{"name":"UIRoot","children":[
  {"name":"Camera","components":[{"type":"Camera"}]},
  {"name":"Canvas","components":[{"type":"Canvas"},{"type":"CanvasScaler","fields":{"referenceResolution":[640,1136]}}]},
  {"name":"Hidden","active":false,"children":[
    {"name":"Panel","components":[{"type":"Canvas"},{"type":"CanvasScaler","fields":{"referenceResolution":[640,1136]}}]}]},
  {"name":"MaskLayer","children":[
    {"name":"imgBgMask_L","active":false,"rect":{"anchoredPosition":[0,7]}},
    {"name":"imgBgMask_R","active":false,"rect":{"anchoredPosition":[0,-3]}}]}
]}]})";

class CanvasAdjustorTest : public UiFixture {
 protected:
  // Screen size and OS are set first because the adjustor adapts inside AddComponent, and the
  // hierarchy is loaded before that so the camera, scalers and masks can already be found. Callers
  // destroy the returned root themselves.
  engine::Node* Build(int w, int h, engine::OsKind os, const char* scene = kScene) {
    world_.Service<engine::Screen>().SetSize(w, h);
    world_.Service<engine::SystemInfo>().SetOs(os);
    auto result = engine::SceneLoader::LoadString(world_, scene);
    EXPECT_TRUE(result.Ok()) << result.error;
    engine::Node* ui = result.roots.at(0);
    adjustor_ = ui->AddComponent<CanvasAdjustor>();
    return ui;
  }
  // Points at the adjustor of the latest Build. The node owns it, so it must not be used once that
  // root is destroyed.
  CanvasAdjustor* adjustor_ = nullptr;
};

// The tablet rows keep a centred 9:16 column. At 1536x2048 the width is 0.75 x 1536 = 1152, and
// 1152 / 2048 = 0.5625, which leaves 0.125 free on each side. The mask offsets agree with a canvas
// 1136 units high: the screen is 0.75 x 1136 = 852 wide, the column 639, and half of the remaining
// 213 is 106.5.
TEST_F(CanvasAdjustorTest, ScreenTable) {
  struct Case {
    int w, h;
    engine::OsKind os;
    // The two flags exclude each other in this table. A row with safe set need not have a smaller
    // viewport: at 1125x2436 iOS loses 132 pixels of height, while Android keeps the full screen.
    bool safe, pad;
    engine::Rect viewport;
    float mask_x;  // 0: masks untouched
    float match;
  } cases[] = {
      {720, 1280, engine::OsKind::IOS, false, false, {0, 0, 1, 1}, 0, 0},
      {1080, 1920, engine::OsKind::Android, false, false, {0, 0, 1, 1}, 0, 0},
      {1080, 1916, engine::OsKind::IOS, false, false, {0, 0, 1, 1}, 0, 0},  // 0.5637 rounds to 0.56
      {1125, 2436, engine::OsKind::IOS, true, false, {0, 0, 1, 1 - 132.0f / 2436}, 0, 0},
      {1125, 2436, engine::OsKind::Android, true, false, {0, 0, 1, 1}, 0, 0},
      {1080, 2340, engine::OsKind::Android, true, false, {0, 0, 1, 1}, 0, 0},
      {1536, 2048, engine::OsKind::IOS, false, true, {0.125f, 0, 0.75f, 1}, 106.5f, 1},
      {1200, 1920, engine::OsKind::Android, false, true, {0.05f, 0, 0.9f, 1}, 35.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + engine::OsKindName(c.os));
    engine::Node* ui = Build(c.w, c.h, c.os);
    EXPECT_EQ(adjustor_->isApplySafeViewPort, c.safe);
    EXPECT_EQ(adjustor_->m_bPad, c.pad);
    engine::Camera* camera = ui->Find("Camera")->GetComponent<engine::Camera>();
    ASSERT_EQ(adjustor_->m_camera.Get(), camera);
    engine::Rect v = camera->Viewport();
    EXPECT_NEAR(v.x, c.viewport.x, 1e-6);
    EXPECT_NEAR(v.width, c.viewport.width, 1e-6);
    EXPECT_NEAR(v.height, c.viewport.height, 1e-6);
    engine::Node* left = ui->Find("MaskLayer/imgBgMask_L");
    engine::Node* right = ui->Find("MaskLayer/imgBgMask_R");
    EXPECT_EQ(left->ActiveSelf(), c.mask_x != 0);
    EXPECT_EQ(right->ActiveSelf(), c.mask_x != 0);
    // Masks start at x 0 in the scene, so the 0 that marks a row without masks is also the
    // position expected there. Otherwise the two move by the same distance in opposite directions.
    EXPECT_FLOAT_EQ(left->GetTransform().AnchoredPosition().x, c.mask_x);
    EXPECT_FLOAT_EQ(right->GetTransform().AnchoredPosition().x, -c.mask_x);
    EXPECT_FLOAT_EQ(left->GetTransform().AnchoredPosition().y, 7);  // y kept
    EXPECT_FLOAT_EQ(right->GetTransform().AnchoredPosition().y, -3);
    // Scalers under the inactive panel count too.
    for (const char* path : {"Canvas", "Hidden/Panel"})
      EXPECT_EQ(ui->Find(path)->GetComponent<engine::CanvasScaler>()->MatchWidthOrHeight(), c.match) << path;

    // Restoring undoes only the tablet fit. The shortened iOS viewport at 1125x2436 has to survive
    // the call.
    adjustor_->restoreViewPort();
    if (c.pad) {
      EXPECT_EQ(camera->Viewport(), (engine::Rect{0, 0, 1, 1}));
      EXPECT_EQ(ui->Find("Canvas")->GetComponent<engine::CanvasScaler>()->MatchWidthOrHeight(), 0);
      EXPECT_TRUE(left->ActiveSelf());  // the masks stay
    } else {
      EXPECT_NEAR(camera->Viewport().height, c.viewport.height, 1e-6);  // nothing to restore
    }
    // Each row loads its own UIRoot, so the old one is removed and a frame run before the next is
    // built.
    engine::Object::Destroy(ui);
    world_.Tick();
  }
}

TEST_F(CanvasAdjustorTest, RatioRoundsThroughTextWhateverTheLocale) {
  EXPECT_FLOAT_EQ(CanvasAdjustor::RoundedRatio(0.5625), 0.56f);
  EXPECT_FLOAT_EQ(CanvasAdjustor::RoundedRatio(1080.0 / 1916), 0.56f);
  EXPECT_FLOAT_EQ(CanvasAdjustor::RoundedRatio(0.75), 0.75f);
  char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string saved = old ? old : "C";
  // German writes the decimal separator as a comma, which would upset a conversion through text
  // that follows the locale. setlocale returns null and changes nothing where this locale is not
  // installed, and the check is then skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) { EXPECT_FLOAT_EQ(CanvasAdjustor::RoundedRatio(0.4618), 0.46f); }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(CanvasAdjustorTest, MissingPiecesOfTheScene) {
  // No camera child: nothing adapted.
  engine::Node* bare = Build(1536, 2048, engine::OsKind::IOS, R"({"nodes":[{"name":"UIRoot"}]})");
  // This size counts as a tablet in the table above, so the flag stays false only because there is
  // no camera.
  EXPECT_FALSE(adjustor_->m_bPad);
  EXPECT_FALSE(adjustor_->m_camera);
  engine::Object::Destroy(bare);
  // No masks: one error line, and the viewport still narrows.
  engine::Node* ui = Build(
      1536, 2048, engine::OsKind::IOS,
      R"({"nodes":[{"name":"UIRoot","children":[{"name":"Camera","components":[{"type":"Camera"}]}]}]})");
  EXPECT_EQ(log_.Sink().Count("has no MaskLayer/imgBgMask_L"), 1u);
  EXPECT_EQ(ui->Find("Camera")->GetComponent<engine::Camera>()->Viewport(),
            (engine::Rect{0.125f, 0, 0.75f, 1}));
}

}  // namespace
}  // namespace shell::testing

namespace shell::testing {
namespace {

TEST_F(CanvasAdjustorTest, FromSceneDataItAdaptsAtItsStart) {
  // Scene components are attached parent first: the camera below does not exist yet at creation.
  world_.Service<engine::Screen>().SetSize(1200, 1920);
  auto result = engine::SceneLoader::LoadString(world_, R"({"nodes":[{"name":"UIRoot",
    "components":[{"type":"CanvasAdjustor"}],
    "children":[{"name":"Camera","components":[{"type":"Camera"}]},
      {"name":"Canvas","components":[{"type":"Canvas","fields":{"worldCamera":{"node":"UIRoot/Camera"}}},
        {"type":"CanvasScaler","fields":{"referenceResolution":[640,1136]}}]}]}]})");
  ASSERT_TRUE(result.Ok()) << result.error;
  engine::Node* ui = result.roots[0];
  auto* adjustor = ui->GetComponent<CanvasAdjustor>();
  EXPECT_FALSE(adjustor->m_bPad);
  // The first tick runs the adjustor's start, when the whole hierarchy exists.
  world_.Tick();
  EXPECT_TRUE(adjustor->m_bPad);
  EXPECT_EQ(ui->Find("Camera")->GetComponent<engine::Camera>()->Viewport(),
            (engine::Rect{0.05f, 0, 0.9f, 1}));
  world_.Tick();
  // The canvas drawn by that camera lies over its 1080-pixel column, matched by height.
  engine::Rect r = engine::ScreenRectOf(*ui->Find("Canvas"));
  EXPECT_NEAR(r.x, 60, 1e-3);
  EXPECT_NEAR(r.width, 1080, 1e-3);
  // Matching by height gives 1920 / 1136, about 1.690; matching by width would give 1080 / 640 =
  // 1.6875, which the tolerance tells apart.
  EXPECT_NEAR(ui->Find("Canvas")->GetComponent<engine::Canvas>()->ScaleFactor(), 1920.0f / 1136, 1e-5);
}

}  // namespace
}  // namespace shell::testing
