// The controls' Lua classes, driven by a script that builds its UI from a scene text (scene
// fields wire the parts) and by scripted input.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "lua/runtime.h"
#include "shell/ui/ui_controls.h"

namespace shell {
namespace {

// R returns the "rect" member of a node as JSON text, spliced between long-bracket strings.
// Anchors and pivot are all zero, so a position is the offset from the parent's bottom-left corner
// and click points can be added up by hand: nextBtn at x 200 inside the pager at (0, 900) covers
// 200 to 300 by 900 to 1000. R and scene are locals of this chunk; later chunks find the nodes by
// name.
const char* const kScene = R"LUA(
local R = function(x, y, w, h) return string.format(
  '"rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[%d,%d],"sizeDelta":[%d,%d]}', x, y, w, h) end
local scene = [[{"nodes":[{"name":"UI", ]] .. R(0, 0, 1000, 1000) .. [[,
 "components":[{"type":"Canvas"}],
 "children":[
  {"name":"EventSystem","components":[{"type":"EventSystem"}]},
  {"name":"pager", ]] .. R(0, 900, 300, 100) .. [[, "components":[{"type":"Stepper","fields":{"pageTotalValue":5}}],
   "children":[
    {"name":"txt", ]] .. R(100, 0, 100, 100) .. [[, "components":[{"type":"Text"}]},
    {"name":"prevBtn", ]] .. R(0, 0, 100, 100) .. [[, "components":[{"type":"Image"},{"type":"Button"}]},
    {"name":"nextBtn", ]] .. R(200, 0, 100, 100) .. [[, "components":[{"type":"Image"},{"type":"Button"}]}]},
  {"name":"bar", ]] .. R(400, 900, 200, 20) .. [[, "components":[{"type":"ProgressBar","fields":{"lrDirection":"RL"}}],
   "children":[{"name":"Mask", ]] .. R(0, 0, 200, 20) .. [[,
     "children":[{"name":"Bar", ]] .. R(0, 0, 200, 20) .. [[, "components":[{"type":"Image"}]}]}]},
  {"name":"field", ]] .. R(0, 700, 400, 60) .. [[,
   "components":[{"type":"Image"},{"type":"InputField"},
     {"type":"InputDelEmoji","fields":{"input":{"node":"UI/field"},"tex":{"node":"UI/done"},"tex1":{"node":"UI/mirror"}}}]},
  {"name":"mirror", ]] .. R(500, 700, 400, 60) .. [[, "components":[{"type":"Text"}]},
  {"name":"done", ]] .. R(500, 600, 400, 60) .. [[, "components":[{"type":"Text"}]},
  {"name":"tabs", ]] .. R(0, 500, 300, 100) .. [[,
   "components":[{"type":"ToggleGroup"},{"type":"RadioButtonGroup","fields":{"highlightColor":[0,1,0]}}],
   "children":[
    {"name":"tab1", ]] .. R(0, 0, 100, 100) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"}}}],
     "children":[{"name":"tab1label", ]] .. R(0, 0, 100, 100) .. [[, "components":[{"type":"Text"}]}]},
    {"name":"tab2", ]] .. R(100, 0, 100, 100) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"}}}],
     "children":[{"name":"tab2label", ]] .. R(0, 0, 100, 100) .. [[, "components":[{"type":"Text"}]}]},
    {"name":"tab3", ]] .. R(200, 0, 100, 100) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"}}},
      {"type":"UITextAnimation","fields":{"targetTxt":{"node":"UI/tabs/tab3/tab3label"},"fontSize2":30}}],
     "children":[{"name":"tab3label", ]] .. R(0, 0, 100, 100) .. [[, "components":[{"type":"Text"}]}]}]},
  {"name":"list", ]] .. R(0, 0, 400, 400) .. [[,
   "components":[{"type":"Image"},{"type":"NewScrollRect","fields":{"content":{"node":"UI/list/content"},"horizontal":false}}],
   "children":[{"name":"content", ]] .. R(0, -600, 400, 1000) .. [[, "components":[{"type":"Image"}]}]}
 ]}]}]]
assert(engine.SceneLoader.LoadString(scene))
)LUA";

// Owns a complete world, clock and Lua state per test. Members are destroyed in reverse order, so
// the runtime goes before the world it was used with, and the log capture goes last.
class UiControlsLuaTest : public ::testing::Test {
 protected:
  UiControlsLuaTest() {
    RegisterUiControlsComponents(engine::ComponentRegistry::Global());
    world_.Service<engine::Screen>().SetSize(1000, 1000);
  }
  // Each call is a chunk of its own, so a script must use globals for whatever a later Run or
  // Check reads. A failed ASSERT leaves this helper but not the calling test, which goes on.
  void Run(const std::string& code) {
    luab::Status status = runtime_.DoString(code, "=test");
    ASSERT_TRUE(status.Ok()) << status.Message();
  }
  // Wraps the expression in a Lua assert, so both a false result and a raised error fail the check
  // with the expression in the message. Being an EXPECT, it lets the following checks run.
  void Check(const std::string& expression) {
    luab::Status status = runtime_.DoString("assert(" + expression + ")", "=check");
    EXPECT_TRUE(status.Ok()) << expression << ": " << status.Message();
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      // The clock is manual and moves 16 ms per frame, so timing doesn't depend on the speed of
      // the machine.
      clock_->Advance(0.016);
      world_.Tick();
    }
  }

  engine::ScopedLogCapture log_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
  luab::Runtime runtime_;
};

TEST_F(UiControlsLuaTest, ScriptsDriveTheControls) {
  Run(kScene);
  // The two bar calls cover both forms of SetPercent. 1 of 4 on the 200 wide bar is a quarter, 50
  // units, read back as an offset of -50; after switching Type, 0.5 gives a mask width of 100.
  // Both numbers are saved at once because the second call would change what the first one set.
  // The tabs get three toggles but just two labels.
  Run(R"(
    pager = engine.Node.Find("pager"):GetComponent("Stepper")
    pages = {}
    pager:Init(function(v) pages[#pages + 1] = v end)
    pager:SetTotalValue(2, 5)
    bar = engine.Node.Find("bar"):GetComponent("ProgressBar")
    bar:SetPercent(1, 4)
    slid = bar.bar.anchoredPosition.x
    bar.Type = 1
    bar:SetPercent(0.5)
    masked = bar.mask.sizeDelta.x
    tabs = engine.Node.Find("tabs"):GetComponent("RadioButtonGroup")
    local t = {}
    for i = 1, 3 do t[i] = engine.Node.Find("tab" .. i):GetComponent("Toggle") end
    tabs.toggleList = t
    tabs.textList = {engine.Node.Find("tab1label"):GetComponent("Text"), engine.Node.Find("tab2label"):GetComponent("Text")}
    picked = {}
    tabs:Init(function(i) picked[#picked + 1] = i end)
    filter = engine.Node.Find("field"):GetComponent("InputDelEmoji")
    list = engine.Node.Find("list"):GetComponent("NewScrollRect")
    drags = {}
    list:SetBeginDragCallback(function() drags[#drags + 1] = "begin" end)
    list:SetEndDragCallback(function() drags[#drags + 1] = "end" end)
  )");
  Step();  // first active: the group listens to the toggles set above
  // These calls queue input that the frames below play back. The points are screen positions:
  // (250, 950) is the centre of nextBtn, (150, 550) and (250, 550) are the centres of tab2 and
  // tab3, and (100, 730) lies inside the field. The drag starts and ends within the list.
  Run(R"(
    engine.TestInput.Click(250, 950)         -- next page
    engine.TestInput.Click(150, 550)         -- tab 2
    engine.TestInput.Click(250, 550)         -- tab 3: its label grows
    engine.TestInput.Click(100, 730)         -- focus the field
    engine.TestInput.Type("ok\u{1F600}\u{2705}!")
    engine.TestInput.Key("return")
    engine.TestInput.Schedule("0 drag 0 200 100 200 300 5")
  )");
  Step(12);
  // The first reported page, 2, is the one given to SetTotalValue; the click then gives 3. A total
  // of two entries shows that Init itself reported nothing.
  Check("pager.txt.text == '3/5' and pages[1] == 2 and pages[2] == 3 and #pages == 2");
  Check("slid == -50 and masked == 100 and bar.Type == 1 and bar.lrDirection == 'RL'");
  // Indices count from 1 as Lua lists do. Tab 3 is reported and selected although it has no entry
  // in textList.
  Check("#picked == 2 and picked[1] == 2 and picked[2] == 3 and tabs:GetSelectedIndex() == 3");
  Check("#tabs.textList == 2 and tabs.textList[2].color.r == 1");  // back to the default white
  Check("engine.Node.Find('tab3label'):GetComponent('Text').fontSize == 30");
  Run("tabs:OnSelect(2)");
  // Selecting from script recolours label 2 with the scene's green highlight, red 0 and green 1,
  // and reaches the callback a third time.
  Check("tabs.textList[2].color.r == 0 and tabs.textList[2].color.g == 1 and #picked == 3");
  Check("engine.Node.Find('tab3label'):GetComponent('Text').fontSize == 16");  // its toggle went off
  Check("engine.Node.Find('field'):GetComponent('InputField').text == 'ok!'");
  Check("engine.Node.Find('mirror'):GetComponent('Text').text == 'ok!'");
  Check("engine.Node.Find('done'):GetComponent('Text').text == 'ok!'");
  Check("filter:BEmoji('\\u{1F600}') and not filter:BEmoji('abc') and #filter.patterns == 4");
  // 0xD83D is the high half of the emoji's surrogate pair and is refused with 0, while 65, the
  // letter A, comes back as it went in.
  Check("filter:MyOnValidateInput('', 0, 0xD83D) == 0 and filter:MyOnValidateInput('', 0, 65) == 65");
  // One more than 0xFFFF, the largest value a single UTF-16 unit can hold.
  Check("filter:MyOnValidateInput('', 0, 0x10000) == 0");
  Check("drags[1] == 'begin' and drags[2] == 'end' and #drags == 2");
  // The content starts at -600, where its 1000 units end level with the top of the 400 high list.
  // Dragging upwards must raise it from there.
  Check("engine.Node.Find('content').anchoredPosition.y > -600");
  Run(R"(
    filter:ClearPatterns("")
    filter:AddPatterns("[!]")
    emoji_after_clear = filter:BEmoji('\u{1F600}')
    bang = filter:BEmoji('!')
  )");
  // Clearing from script drops the defaults too, so the emoji no longer matches and just the added
  // pattern does.
  Check("not emoji_after_clear and bang");
}

TEST_F(UiControlsLuaTest, ScrollViewClassesAreComponentsScriptsCanAdd) {
  Run(kScene);
  // JScrollRect goes on first so that NestedScrollRect can find it on the same node. The outer
  // scroll rect is the one on the parent, "list".
  Run(R"(
    local holder = engine.Node.Find("list")
    local inner = engine.Node.new("inner", holder)
    inner:AddComponent(shell.JScrollRect)
    nested = inner:AddComponent(shell.NestedScrollRect)
    zoom = inner:GetComponent("JScrollRect")
  )");
  // Ranges are used because a decimal such as 0.6 has no exact binary form, and a single-precision
  // value widened to a Lua number would not equal the literal.
  Check("zoom.maxScale > 0.59 and zoom.maxScale < 0.61 and zoom.minScale > 0.29 and zoom.touchNum == 0");
  Check("zoom.lastScale == 1 and zoom.middlePos.x == 0");
  // No frame has run in this test, so both links must be in place without a tick. The comparison
  // is by object: the component fetched by name has to equal the one the nested rect holds.
  Check("nested.thisScrollRect == zoom and nested.anotherScrollRect == engine.Node.Find('list'):GetComponent('NewScrollRect')");
  Check("nested.thisIsUpAndDown == false");
}

}  // namespace
}  // namespace shell
