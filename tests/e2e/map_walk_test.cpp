// `conch run` on a sealed package whose scripts walk a unit along a path and check it frame by
// frame (positions, animation names, mirroring, the follower's frame, frame events).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "conch_testing/temp_dir.h"
#include "engine/io/reachability.h"

namespace {

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) out.push_back(line.substr(line.find(needle)));
  return out;
}

TEST(MapWalk, ScriptsWalkAUnitAlongItsPathFrameByFrame) {
  // The host starts the scripts only once the machine reports a network.
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up, so the scripts would not start";
  conch_testing::TempDir dir;
  std::string err = (dir / "err.txt").string();
  std::string command = std::string(CONCH_BIN) + " run --package " + CONCH_MAP_WALK_PACKAGE + " --data " +
                        (dir / "data").string() + " --frames 400 --fixed-dt 0.125 > /dev/null 2> " + err;
  int status = std::system(command.c_str());
  std::string log = conch_testing::ReadFile(err);
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  const std::vector<std::string> expected = {
      "map walk: segment Animation_Left mirrored=false from (0, 0)",
      "map walk: segment Animation_Up mirrored=false from (50, 0)",
      "map walk: segment Animation_DownLeft mirrored=true from (50, 50)",
  };
  std::vector<std::string> segments = LinesWith(log, "map walk: segment");
  ASSERT_EQ(segments.size(), 7u) << log;
  for (size_t i = 0; i < segments.size(); ++i)
    EXPECT_EQ(segments[i].rfind(expected[i % 3], 0), 0u) << segments[i];
  // 50 units at speed 50 take 1 s: 8 frames of 0.125 s; the diagonal's 70.7 units take 12.
  const int frames_per_segment[] = {8, 8, 12};
  auto frame_of = [](const std::string& line) { return std::stoi(line.substr(line.rfind(' ') + 1)); };
  // From the second segment on (the first began before the scripts' first frame callback).
  for (size_t i = 2; i < segments.size(); ++i)
    EXPECT_EQ(frame_of(segments[i]) - frame_of(segments[i - 1]), frames_per_segment[(i - 1) % 3]) << segments[i];
  EXPECT_EQ(LinesWith(log, "map walk: ok").size(), 1u) << log;
}

}  // namespace
