// The UI toolkit driven through the real `conch run` process on a sealed package: scripted input
// clicks a debounced JButton, clicks a pad with an event listener, drags a scroll list (once on a
// row whose listener takes the drag), holds a press, and the --ui-dump shows the outcome.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conch_testing/temp_dir.h"
#include "engine/io/reachability.h"

namespace {

using conch_testing::ReadFile;
using conch_testing::TempDir;
using testing::HasSubstr;

int RunConch(const std::string& args, const std::filesystem::path& err) {
  std::string command = std::string(CONCH_BIN) + " run " + args + " >/dev/null 2>" + err.string();
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConchRunUiToolkit, ScriptedInputDrivesTheToolkitAndTheDumpShowsIt) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  // Frames at 1/60 s: the second click comes 0.1 s after the first (debounced), the third 1 s later.
  conch_testing::WriteFile(dir / "input.txt",
                           "# send, send again too soon, send later\n"
                           "100 click 100 60\n"
                           "106 click 100 60\n"
                           "160 click 100 60\n"
                           "170 click 150 250\n"
                           "# a drag on row 1 scrolls the list; one on row 2 (listener) does not\n"
                           "180 drag 0 380 240 380 180 4\n"
                           "200 drag 1 380 160 380 100 4\n"
                           "# hold a press on the button to the end\n"
                           "260 touch down 5 100 60\n");
  std::string args = std::string("--package ") + CONCH_UI_PACKAGE_DIR + " --data " + (dir / "data").string() +
                     " --frames 280 --fixed-dt 0.0166666667 --screen 480x320 --input " + (dir / "input.txt").string() +
                     " --ui-dump " + (dir / "ui.json").string() + " --snapshot " + (dir / "ui.png").string();
  ASSERT_EQ(RunConch(args, dir / "err.txt"), 0) << ReadFile(dir / "err.txt");
  std::string err = ReadFile(dir / "err.txt");
  // The list follows the drag from where it began (10 px threshold, 15 px steps): 180 - 225.
  EXPECT_THAT(err, HasSubstr("ui-toolkit: sends 2, list at -45.0, listener drags 1, scale 0.897"));
  std::string dump = ReadFile(dir / "ui.json");
  EXPECT_THAT(dump, HasSubstr(R"("path":"UI/btnSend/label","kind":"Text")"));
  EXPECT_THAT(dump, HasSubstr(R"("text":"btnSend 2")"));
  EXPECT_THAT(dump, HasSubstr(R"("text":"pad clicked at 150,250")"));
  // The pressed JButton: 160 x 60 at 0.897 around its centre (100, 60).
  EXPECT_THAT(dump, HasSubstr(R"("path":"UI/btnSend","kind":"Image","rect":[28.24000)")) << dump;
  EXPECT_THAT(dump, HasSubstr(R"("path":"UI/list/content","kind":"Image","rect":[300.0,-25.0,160.0,280.0])"));
  EXPECT_EQ(ReadFile(dir / "ui.png").substr(1, 3), "PNG");
}

}  // namespace
