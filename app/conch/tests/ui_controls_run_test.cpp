// `conch run` on a package whose script builds a UI of the shell's controls: the input file
// pages a stepper, selects a tab, types through the emoji filter and scrolls a list, and the UI
// dump shows the outcome.

#include <gtest/gtest.h>

#include <string>

#include "conch_testing/temp_dir.h"
#include "engine/io/reachability.h"
#include "host_run.h"

namespace conch {
namespace {

using conch_testing::TempDir;
using host_testing::RunCapturing;
using host_testing::UiRunOptions;
using host_testing::WriteSealedMain;

// R writes a rect whose anchors and pivot are all 0,0, so offsets add up down the tree: txt at
// 80,0 in the pager at 20,400 lies at 100,400. The JSON sits in Lua long strings that end at the
// first pair of closing square brackets, so a nested array must not close with two in a row. The
// Stepper gets no fields here and depends on its children being called txt, prevBtn and nextBtn.
// toggleList and textList run in parallel, tab1 with the first label and tab2 with the second.
const char* const kMain = R"LUA(
local function R(x, y, w, h) return string.format(
  '"rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[%d,%d],"sizeDelta":[%d,%d]}', x, y, w, h) end
local scene = [[{"nodes":[{"name":"UI", ]] .. R(0, 0, 640, 480) .. [[, "components":[{"type":"Canvas","fields":{"sortingOrder":5}}],
 "children":[
  {"name":"EventSystem","components":[{"type":"EventSystem"}]},
  {"name":"pager", ]] .. R(20, 400, 240, 60) .. [[, "components":[{"type":"Stepper"}],
   "children":[
    {"name":"txt", ]] .. R(80, 0, 80, 60) .. [[, "components":[{"type":"Text","fields":{"fontSize":20}}]},
    {"name":"prevBtn", ]] .. R(0, 0, 60, 60) .. [[, "components":[{"type":"Image"},{"type":"Button"}]},
    {"name":"nextBtn", ]] .. R(180, 0, 60, 60) .. [[, "components":[{"type":"Image"},{"type":"Button"}]}]},
  {"name":"tabs", ]] .. R(300, 400, 200, 60) .. [[, "components":[{"type":"ToggleGroup"},{"type":"RadioButtonGroup"}],
   "children":[
    {"name":"tab1", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"},"isOn":true}}],
     "children":[{"name":"label", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Text","fields":{"text":"one"}}]}]},
    {"name":"tab2", ]] .. R(100, 0, 100, 60) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"}}}],
     "children":[{"name":"label", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Text","fields":{"text":"two"}}]}]}]},
  {"name":"field", ]] .. R(20, 320, 300, 40) .. [[,
   "components":[{"type":"Image"},{"type":"InputField","fields":{"textComponent":{"node":"UI/field/text"}}},
     {"type":"InputDelEmoji","fields":{"input":{"node":"UI/field"},"tex1":{"node":"UI/mirror"}}}],
   "children":[{"name":"text", ]] .. R(0, 0, 300, 40) .. [[, "components":[{"type":"Text","fields":{"color":[0,0,0]}}]}]},
  {"name":"mirror", ]] .. R(340, 320, 280, 40) .. [[, "components":[{"type":"Text"}]},
  {"name":"bar", ]] .. R(20, 280, 200, 20) .. [[, "components":[{"type":"ProgressBar","fields":{"type":1}}],
   "children":[{"name":"Mask", ]] .. R(0, 0, 200, 20) .. [[, "components":[{"type":"Mask"},{"type":"Image"}],
     "children":[{"name":"Bar", ]] .. R(0, 0, 200, 20) .. [[, "components":[{"type":"Image","fields":{"color":[0.2,0.8,0.2]}}]}]}]},
  {"name":"list", ]] .. R(20, 20, 300, 240) .. [[,
   "components":[{"type":"Image"},{"type":"Mask"},{"type":"JScrollRect","fields":{"content":{"node":"UI/list/content"},"viewport":{"node":"UI/list"},"horizontal":false}}],
   "children":[{"name":"content", ]] .. R(0, -360, 300, 600) .. [[, "components":[{"type":"Image","fields":{"color":[0.9,0.9,0.6]}}]}]}
 ]}]}]]
assert(engine.SceneLoader.LoadString(scene))
local pager = engine.Node.Find("pager"):GetComponent("Stepper")
pager:SetTotalValue(1, 5)
local tabs = engine.Node.Find("tabs"):GetComponent("RadioButtonGroup")
tabs.toggleList = {engine.Node.Find("tab1"):GetComponent("Toggle"), engine.Node.Find("tab2"):GetComponent("Toggle")}
tabs.textList = {engine.Node.Find("tab1"):Find("label"):GetComponent("Text"), engine.Node.Find("tab2"):Find("label"):GetComponent("Text")}
local bar = engine.Node.Find("bar"):GetComponent("ProgressBar")
tabs:Init(function(i) bar:SetPercent(i, 4) end)
pager:Init(function(page) print("page " .. page) end)
print("controls ready")
)LUA";

// Plain substring search, so needles depend on the dump's key order and number format. A needle
// may stop inside a value: the colour prefix [1.0,0.92 matches without fixing the other channels.
bool Has(const std::string& dump, const std::string& needle) { return dump.find(needle) != std::string::npos; }

// Runs the host once over the script and input file, then checks the outcome twice: through the
// printed text, which shows that the callbacks ran, and through ui.json, which shows the state the
// controls ended in. The rects in the needles are absolute, summed from the scene's offsets.
TEST(RunHostControls, ScriptedInputDrivesTheControlsAndTheDumpShowsIt) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  RunOptions options = UiRunOptions(dir.Path(), 130);
  WriteSealedMain(options, kMain);
  // The clicks hit by position: 230,430 lies in nextBtn, which spans 200 to 260 and 400 to 460;
  // 450,430 in tab2, from x 400 to 500; 100,340 in the field, from 20,320 to 320,360. That last
  // click must come before the typing, because it gives the field focus. The typed text holds one
  // emoji above U+FFFF, one below it, and a digit, which Unicode also gives the Emoji property but
  // the field must keep. The drag starts at 150,60, inside the list.
  conch_testing::WriteFile(options.input,
                           "# next page twice, the second tab, text with an emoji, a drag up the list\n"
                           "100 click 230 430\n"
                           "101 click 230 430\n"
                           "102 click 450 430\n"
                           "103 click 100 340\n"
                           "104 type \"ab\\u{1F600}c\\u{2705}9\"\n"
                           "105 drag 1 150 60 150 160 5\n");
  std::string err;
  ASSERT_EQ(RunCapturing(options, err), 0) << err;
  EXPECT_TRUE(Has(err, "controls ready")) << err;
  // Two clicks from page 1 must call the script's function with 2 and then 3; the newline in the
  // needle keeps "page 2" from matching a longer number.
  EXPECT_TRUE(Has(err, "page 2\n")) << err;
  EXPECT_TRUE(Has(err, "page 3\n")) << err;
  std::string dump = conch_testing::ReadFile(dir / "ui.json");
  EXPECT_TRUE(Has(dump, R"("path":"UI/pager/txt","kind":"Text","rect":[100.0,400.0,80.0,60.0],"color":[1.0,1.0,1.0,1.0],"text":"3/5")"))
      << dump;
  // The second tab is selected: its label highlighted, the first one back to white.
  EXPECT_TRUE(Has(dump, R"("path":"UI/tabs/tab2/label","kind":"Text","rect":[400.0,400.0,100.0,60.0],"color":[1.0,0.92)"))
      << dump;
  // tab1 starts with isOn true, so white here shows that the selection moved on. The needle spells
  // out all four channels because the highlight begins with 1.0 as well.
  EXPECT_TRUE(Has(dump, R"("path":"UI/tabs/tab1/label","kind":"Text","rect":[300.0,400.0,100.0,60.0],"color":[1.0,1.0,1.0,1.0])"))
      << dump;
  EXPECT_TRUE(Has(dump, R"("path":"UI/field/text","kind":"Text","rect":[20.0,320.0,300.0,40.0],"color":[0.0,0.0,0.0,1.0],"text":"abc9")"))
      << dump;
  // The input file never clicks or types into the mirror; its text comes through InputDelEmoji,
  // whose tex1 field points at it, so it must match the filtered text and not the typed one.
  EXPECT_TRUE(Has(dump, R"("path":"UI/mirror","kind":"Text","rect":[340.0,320.0,280.0,40.0],"color":[1.0,1.0,1.0,1.0],"text":"abc9")"))
      << dump;
  // Tab 2 of 4: the mask is half the bar.
  EXPECT_TRUE(Has(dump, R"("path":"UI/bar/Mask","kind":"Image","rect":[20.0,280.0,100.0,20.0])")) << dump;
  // The list's content followed the drag (begin at the first step, 80 px after it).
  EXPECT_TRUE(Has(dump, R"("path":"UI/list/content","kind":"Image","rect":[20.0,-260.0,300.0,600.0])")) << dump;
  // A PNG file opens with the byte 0x89 followed by the letters PNG, so the comparison starts at
  // index 1. On an empty string substr(1, 3) throws std::out_of_range, which also fails the test.
  EXPECT_EQ(conch_testing::ReadFile(dir / "ui.png").substr(1, 3), "PNG");
}

// The same controls wired by scene data alone: the radio group's lists, the stepper's parts under
// names of their own, and the placeholder control bound to the field's selection events.
const char* const kSceneWired = R"LUA(
local function R(x, y, w, h) return string.format(
  '"rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[%d,%d],"sizeDelta":[%d,%d]}', x, y, w, h) end
local scene = [[{"nodes":[{"name":"UI", ]] .. R(0, 0, 640, 480) .. [[, "components":[{"type":"Canvas"}],
 "children":[
  {"name":"EventSystem","components":[{"type":"EventSystem"}]},
  {"name":"pager", ]] .. R(20, 400, 240, 60) .. [[, "components":[{"type":"Stepper","fields":{
     "txt":{"node":"UI/pager/page"},"prevBtn":{"node":"UI/pager/back"},"nextBtn":{"node":"UI/pager/fwd"}}}],
   "children":[
    {"name":"page", ]] .. R(80, 0, 80, 60) .. [[, "components":[{"type":"Text","fields":{"fontSize":20}}]},
    {"name":"back", ]] .. R(0, 0, 60, 60) .. [[, "components":[{"type":"Image"},{"type":"Button"}]},
    {"name":"fwd", ]] .. R(180, 0, 60, 60) .. [[, "components":[{"type":"Image"},{"type":"Button"}]}]},
  {"name":"tabs", ]] .. R(300, 400, 200, 60) .. [[, "components":[{"type":"ToggleGroup"},{"type":"RadioButtonGroup","fields":{
     "toggleList":[{"node":"UI/tabs/tab1"},{"node":"UI/tabs/tab2"}],
     "textList":[{"node":"UI/tabs/tab1/label"},{"node":"UI/tabs/tab2/label"}]}}],
   "children":[
    {"name":"tab1", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"},"isOn":true}}],
     "children":[{"name":"label", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Text","fields":{"text":"one"}}]}]},
    {"name":"tab2", ]] .. R(100, 0, 100, 60) .. [[, "components":[{"type":"Image"},{"type":"Toggle","fields":{"group":{"node":"UI/tabs"}}}],
     "children":[{"name":"label", ]] .. R(0, 0, 100, 60) .. [[, "components":[{"type":"Text","fields":{"text":"two"}}]}]}]},
  {"name":"field", ]] .. R(20, 320, 300, 40) .. [[,
   "components":[{"type":"Image"},{"type":"InputField","fields":{"textComponent":{"node":"UI/field/text"}}},
     {"type":"InputFieldPlaceHolderControl","fields":{"inputField":{"node":"UI/field"},"placeholder":{"node":"UI/field/hint"}}},
     {"type":"EventTrigger","fields":{
       "select":[{"target":{"node":"UI/field"},"component":"InputFieldPlaceHolderControl","method":"onSelected"}],
       "deselect":[{"target":{"node":"UI/field"},"component":"InputFieldPlaceHolderControl","method":"onDeselected"}]}}],
   "children":[{"name":"text", ]] .. R(0, 0, 300, 40) .. [[, "components":[{"type":"Text","fields":{"color":[0,0,0]}}]},
               {"name":"hint", ]] .. R(0, 0, 300, 40) .. [[, "components":[{"type":"Text","fields":{"text":"your name"}}]}]},
  {"name":"note", ]] .. R(20, 200, 300, 40) .. [[,
   "components":[{"type":"Image"},{"type":"InputField","fields":{"textComponent":{"node":"UI/note/text"}}},
     {"type":"InputFieldPlaceHolderControl","fields":{"inputField":{"node":"UI/note"},"placeholder":{"node":"UI/note/hint"}}},
     {"type":"EventTrigger","fields":{
       "select":[{"target":{"node":"UI/note"},"component":"InputFieldPlaceHolderControl","method":"onSelected"}],
       "deselect":[{"target":{"node":"UI/note"},"component":"InputFieldPlaceHolderControl","method":"onDeselected"}]}}],
   "children":[{"name":"text", ]] .. R(0, 0, 300, 40) .. [[, "components":[{"type":"Text","fields":{"color":[0,0,0]}}]},
               {"name":"hint", ]] .. R(0, 0, 300, 40) .. [[, "components":[{"type":"Text","fields":{"text":"a note"}}]}]}
 ]}]}]]
assert(engine.SceneLoader.LoadString(scene))
local pager = engine.Node.Find("pager"):GetComponent("Stepper")
pager:Init(function(page) print("page " .. page) end)
pager:SetTotalValue(1, 3)
engine.Node.Find("tabs"):GetComponent("RadioButtonGroup"):Init(function(i) print("tab " .. i) end)
print("wired by scene data")
)LUA";

// Here the script assigns no lists and looks up no parts; the node references in the scene's
// fields have to do that work. The stepper's children are called page, back and fwd, so a lookup
// by the first scene's names would find nothing. Init also runs before SetTotalValue, the other
// way round from the first script, and one click must still lead from page 1 to "2/3".
TEST(RunHostControls, SceneDataWiresTheControlsAndTheDumpShowsIt) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  RunOptions options = UiRunOptions(dir.Path(), 110, false);
  WriteSealedMain(options, kSceneWired);
  // The first three clicks land as in the first scene, on fwd, tab2 and the field; 100,220 lies in
  // the note, which spans 20,200 to 320,240. Clicking the note takes the selection from the field
  // after "kim" was typed. The last click at 600,100 lies outside every control, so the note is
  // deselected while empty; without it the note would still be selected when the dump is made.
  conch_testing::WriteFile(
      options.input,
      "# forward a page, the second tab, type into the field, then focus the note and leave it empty\n"
      "100 click 230 430\n"
      "101 click 450 430\n"
      "102 click 100 340\n"
      "103 type \"kim\"\n"
      "104 click 100 220\n"
      "105 click 600 100\n");
  std::string out;
  ASSERT_EQ(RunCapturing(options, out), 0) << out;
  EXPECT_TRUE(Has(out, "wired by scene data")) << out;
  EXPECT_TRUE(Has(out, "page 2\n")) << out;
  // The radio group numbers its tabs from 1, so the second toggle reports 2.
  EXPECT_TRUE(Has(out, "tab 2\n")) << out;
  std::string dump = conch_testing::ReadFile(dir / "ui.json");
  EXPECT_TRUE(Has(
      dump,
      R"("path":"UI/pager/page","kind":"Text","rect":[100.0,400.0,80.0,60.0],"color":[1.0,1.0,1.0,1.0],"text":"2/3")"))
      << dump;
  EXPECT_TRUE(Has(
      dump, R"("path":"UI/tabs/tab2/label","kind":"Text","rect":[400.0,400.0,100.0,60.0],"color":[1.0,0.92)"))
      << dump;
  EXPECT_TRUE(Has(
      dump,
      R"("path":"UI/tabs/tab1/label","kind":"Text","rect":[300.0,400.0,100.0,60.0],"color":[1.0,1.0,1.0,1.0])"))
      << dump;
  // The field kept its text, so its hint stays hidden; the note was left empty and shows its hint.
  EXPECT_TRUE(Has(
      dump,
      R"("path":"UI/field/text","kind":"Text","rect":[20.0,320.0,300.0,40.0],"color":[0.0,0.0,0.0,1.0],"text":"kim")"))
      << dump;
  // The needle stops after the path, so an entry for the hint with whatever rect or text would
  // fail: a hidden node has to be missing from the dump altogether.
  EXPECT_FALSE(Has(dump, R"("path":"UI/field/hint")")) << dump;
  EXPECT_TRUE(Has(
      dump,
      R"("path":"UI/note/hint","kind":"Text","rect":[20.0,200.0,300.0,40.0],"color":[1.0,1.0,1.0,1.0],"text":"a note")"))
      << dump;
}

}  // namespace
}  // namespace conch
