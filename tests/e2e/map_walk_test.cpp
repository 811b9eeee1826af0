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
      "map walk: segment Animation_Left mirrored=false from (40, 30)",
      "map walk: segment Animation_Up mirrored=false from (90, 30)",
      "map walk: segment Animation_DownLeft mirrored=true from (90, 80)",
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
  // A failed check is an error in the frame callback, which the host logs and survives.
  EXPECT_TRUE(LinesWith(log, "[exception]").empty()) << log;
}

// The value of `key` in the dump's item whose path is `path` (its text up to the next comma).
std::string ItemField(const std::string& dump, const std::string& path, const std::string& key) {
  size_t item = dump.find("{\"path\":\"" + path + "\",");
  if (item == std::string::npos) return "(no item " + path + ")";
  size_t end = dump.find('}', item);
  size_t at = dump.find("\"" + key + "\":", item);
  if (at == std::string::npos || at > end) return "(no " + key + ")";
  at += key.size() + 3;
  return dump.substr(at, dump.find_first_of(",}", at) - at);
}

TEST(MapWalk, TheUiDumpAndSnapshotShowTheWalkersSprites) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up, so the scripts would not start";
  conch_testing::TempDir dir;
  std::string err = (dir / "err.txt").string();
  // Frame 22 lies inside the first diagonal segment (frames 16 to 28), which is mirrored.
  std::string command = std::string(CONCH_BIN) + " run --package " + CONCH_MAP_WALK_PACKAGE + " --data " +
                        (dir / "data").string() +
                        " --frames 400 --fixed-dt 0.125 --screen 160x120 --ui-dump " +
                        (dir / "ui.json").string() + "@22 --snapshot " + (dir / "ui.png").string() +
                        "@22 > /dev/null 2> " + err;
  int status = std::system(command.c_str());
  std::string log = conch_testing::ReadFile(err);
  ASSERT_TRUE(WIFEXITED(status)) << log;
  ASSERT_EQ(WEXITSTATUS(status), 0) << log;
  std::string dump = conch_testing::ReadFile(dir / "ui.json");
  const std::string body = "walker_4_map", follower = "walker_4_map/follow";
  EXPECT_EQ(ItemField(dump, body, "kind"), "\"SpriteRenderer\"") << dump;
  EXPECT_EQ(ItemField(dump, follower, "kind"), "\"SpriteRenderer\"") << dump;
  // The body faces away and is mirrored; the follower plays the same animation, never mirrored
  // (these scripts take the follower's listener off the last frame, so frames may differ there).
  EXPECT_EQ(ItemField(dump, body, "sprite").rfind("\"DownLeft#", 0), 0u) << dump;
  EXPECT_EQ(ItemField(dump, follower, "sprite").rfind("\"follow DownLeft#", 0), 0u) << dump;
  EXPECT_EQ(ItemField(dump, body, "flipX"), "true");
  EXPECT_EQ(ItemField(dump, follower, "flipX"), "false");
  EXPECT_EQ(ItemField(dump, body, "sortingOrder"), "6");
  EXPECT_EQ(ItemField(dump, follower, "sortingOrder"), "6");
  // 32 pixels at the walker's scale, centred on a point of the diagonal from (90, 80) to (40, 30).
  size_t rect = dump.find("\"rect\":[", dump.find("{\"path\":\"" + body + "\",")) + 8;
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(dump.c_str() + rect, "%f,%f,%f,%f", &x, &y, &w, &h), 4) << dump;
  EXPECT_FLOAT_EQ(w, 32);
  EXPECT_FLOAT_EQ(h, 32);
  EXPECT_NEAR(x - y, 10, 1e-3) << "off the diagonal";
  EXPECT_GT(x + 16, 40);
  EXPECT_LT(x + 16, 90);
  EXPECT_EQ(conch_testing::ReadFile(dir / "ui.png").substr(1, 3), "PNG");
}

}  // namespace
