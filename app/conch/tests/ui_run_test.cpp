// `conch run` driving a package's UI with --input and reading it back with --ui-dump and
// --snapshot: the script builds its UI from a scene text, the input file clicks a button and
// types into a field, and the dump shows what came of it.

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

const char* const kMain = R"LUA(local roots, err = engine.SceneLoader.LoadString([[{"nodes":[{"name":"UI",
 "rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"sizeDelta":[640,480]},
 "components":[{"type":"Canvas","fields":{"sortingOrder":5}}],
 "children":[
  {"name":"EventSystem","components":[{"type":"EventSystem"}]},
  {"name":"bg","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]},
   "components":[{"type":"Image","fields":{"color":[0.2,0.3,0.5]}}]},
  {"name":"btn","rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[20,20],"sizeDelta":[200,60]},
   "components":[{"type":"Image","fields":{"color":[0.9,0.6,0.1]}},{"type":"Button"}],
   "children":[{"name":"label","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]},
     "components":[{"type":"Text","fields":{"text":"press","fontSize":24,"color":[0,0,0]}},{"type":"Outline","fields":{"effectColor":[1,1,1,1]}}]}]},
  {"name":"field","rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[20,120],"sizeDelta":[300,40]},
   "components":[{"type":"Image"},{"type":"InputField","fields":{"textComponent":{"node":"UI/field/text"}}}],
   "children":[{"name":"text","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]},
     "components":[{"type":"Text","fields":{"text":"","fontSize":20,"color":[0,0,0]}}]}]}
 ]}]}]])
assert(roots, err)
local btn = engine.Node.Find("btn"):GetComponent("Button")
local clicks = 0
btn.onClick:AddListener(function()
  clicks = clicks + 1
  engine.Node.Find("label"):GetComponent("Text").text = "clicked " .. clicks
end)
print("ui ready at frame " .. engine.Time.frameCount)
)LUA";

TEST(RunHostUi, InputDrivesTheUiAndTheDumpShowsIt) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  RunOptions options = UiRunOptions(dir.Path(), 110);
  WriteSealedMain(options, kMain);
  conch_testing::WriteFile(options.input, "100 click 100 50\n101 click 50 140\n102 type \"hi\"\n");
  std::string err;
  ASSERT_EQ(RunCapturing(options, err), 0) << err;
  std::string dump = conch_testing::ReadFile(dir / "ui.json");
  EXPECT_NE(dump.find(R"("screen":[640,480])"), std::string::npos) << dump;
  // The click reached the script's listener; the label's stream has its outline (x5).
  EXPECT_NE(dump.find(R"("path":"UI/btn/label","kind":"Text","rect":[20.0,20.0,200.0,60.0],"color":[0.0,0.0,0.0,1.0],"text":"clicked 1","fontSize":24,"vertices":270)"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find(R"("path":"UI/field/text","kind":"Text","rect":[20.0,120.0,300.0,40.0],"color":[0.0,0.0,0.0,1.0],"text":"hi")"),
            std::string::npos)
      << dump;
  EXPECT_EQ(conch_testing::ReadFile(dir / "ui.png").substr(1, 3), "PNG");

  // A malformed input line stops the run before it starts, naming the line.
  conch_testing::WriteFile(options.input, "1 click 1 1\n2 clack 1 1\n");
  EXPECT_EQ(RunCapturing(options, err), 2);
  EXPECT_NE(err.find("line 2: unknown input \"clack\""), std::string::npos) << err;
}

}  // namespace
}  // namespace conch
