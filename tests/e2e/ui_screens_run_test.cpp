// Screen adaptation, a carousel, a bold title and the frame-rate label through the real
// `conch run` process on a sealed package: scripted drags turn the carousel and the --ui-dump
// shows the narrowed camera, the laid-out canvas and the bold mesh.

#include <sys/wait.h>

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

TEST(ConchRunScreens, DragsTurnTheCarouselOnAnAdaptedTablet) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  // 1536 px wide: a step needs 30 < D < 0.2 x 1536 = 307 px. The drag begins after its first
  // 30 (then 90) px step: +120 steps right to the previous hero, -360 settles on the nearest.
  conch_testing::WriteFile(dir / "input.txt",
                           "100 drag 0 700 1000 850 1000 5\n"
                           "140 drag 0 900 1000 450 1000 5\n");
  std::string args = std::string("--package ") + CONCH_SCREENS_PACKAGE_DIR + " --data " +
                     (dir / "data").string() +
                     " --frames 210 --fixed-dt 0.0166666667 --screen 1536x2048 --os android --input " +
                     (dir / "input.txt").string() + " --ui-dump " + (dir / "ui.json").string() +
                     " --snapshot " + (dir / "ui.png").string();
  ASSERT_EQ(RunConch(args, dir / "err.txt"), 0) << ReadFile(dir / "err.txt");
  std::string err = ReadFile(dir / "err.txt");
  EXPECT_THAT(err, HasSubstr("screens: centres 12,11,13, rotations "));
  EXPECT_THAT(err, HasSubstr("pad true, viewport 0.125 0.750, centre hero3"));
  std::string dump = ReadFile(dir / "ui.json");
  EXPECT_THAT(
      dump,
      HasSubstr(
          R"("cameras":[{"path":"UIRoot/Camera","viewport":[0.125,0.0,0.75,1.0],"pixelRect":[192.0,0.0,1152.0,2048.0])"))
      << dump;
  // The canvas spans the camera's column.
  EXPECT_THAT(dump,
              HasSubstr(R"("path":"UIRoot/Canvas/bg","kind":"Image","rect":[192.0,0.0,1152.0,2048.0])"));
  // "Heroes carousel": 15 quads, the 8 of the bold run drawn twice more.
  EXPECT_THAT(dump, HasSubstr(R"("text":"Heroes carousel","fontSize":40,"vertices":186,"baseVertices":90)"));
  // The centre hero is lit; the masks end at the column's edges (192 px, 106.5 canvas units in).
  EXPECT_THAT(
      dump,
      HasSubstr(
          R"("path":"UIRoot/Canvas/carousel/items/hero3/13/body","kind":"SkeletonGraphic","rect":[659.83)"));
  EXPECT_THAT(
      dump,
      HasSubstr(
          R"("color":[1.0,1.0,1.0,1.0],"vertices":6,"baseVertices":6,"sortingOrder":0},{"path":"UIRoot/Canvas/carousel/items/hero3/13/eff_Hero_Ani")"));
  EXPECT_THAT(dump, HasSubstr(R"("path":"UIRoot/MaskLayer/imgBgMask_L","kind":"Image","rect":[-529.12)"))
      << dump;
  EXPECT_THAT(dump, HasSubstr(R"("path":"UIRoot/MaskLayer/imgBgMask_R","kind":"Image","rect":[1344.0,)"));
  EXPECT_THAT(dump, HasSubstr(R"("text":"<color=)"));
  EXPECT_EQ(ReadFile(dir / "ui.png").substr(1, 3), "PNG");
}

}  // namespace
