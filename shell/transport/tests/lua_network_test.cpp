// A sealed script drives a connection through shell.NetworkManager under the real script host.

#include <gtest/gtest.h>

#include "conch/settings.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "frame_server.h"
#include "shell/script_host/lua_manager.h"
#include "shell/transport/gzip_util.h"

namespace shell {
namespace {

using testing::Concat;
using testing::Frame;

TEST(LuaNetworkTest, ScriptInflationStopsAtTheBodyCap) {
  // The key and the update path are static members of LuaManager, set before the component that
  // uses them is created.
  LuaManager::key_ras = std::string(conch::settings::script_public_key);
  conch_testing::TempDir data;
  LuaManager::UpdatePath = (data.Path() / "update").string();
  engine::ScopedLogCapture log;
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world(engine::WorldOptions{clock, data.Path(), CONCH_TRANSPORT_LUA_PACKAGE_DIR});
  engine::Node::Create(world, "Startup")->AddComponent<LuaManager>();
  // 17 MiB of zeros squeeze into a few KiB; one body past the 16 MiB cap must not be inflated.
  LuaManager::DoString(R"(
    local G = shell.GZipUtil
    local ok, err = pcall(G.DecompressString, G.CompressString(string.rep("\0", 17 * 1024 * 1024)))
    print("bomb", ok, tostring(err):find("inflates to more than", 1, true) ~= nil)
    local small = G.DecompressString(G.CompressString("hello"))
    print("small", small == "hello")
  )");
  const auto& messages = log.Sink().Messages();
  auto logged = [&](const std::string& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const auto& m) { return m.find(text) != std::string::npos; });
  };
  // print joins its arguments with tabs: false is pcall's result, and true says that the error
  // text names the size limit. 17 MiB is 17825792 bytes against a cap of 16777216.
  EXPECT_TRUE(logged("bomb\tfalse\ttrue")) << ::testing::PrintToString(messages);
  EXPECT_TRUE(logged("small\ttrue")) << ::testing::PrintToString(messages);
}

TEST(LuaNetworkTest, ScriptConnectsSendsReceivesAndCloses) {
  LuaManager::key_ras = std::string(conch::settings::script_public_key);
  conch_testing::TempDir data;
  LuaManager::UpdatePath = (data.Path() / "update").string();
  engine::ScopedLogCapture log;
  auto clock = std::make_shared<engine::ManualClock>();
  // Declared outside the world's block so that it outlives the world and can still check, at the
  // end, that the peer closed.
  testing::FrameServer server;
  {
    engine::World world(engine::WorldOptions{clock, data.Path(), CONCH_TRANSPORT_LUA_PACKAGE_DIR});
    engine::Node::Create(world, "Startup")->AddComponent<LuaManager>();
    // The port is chosen at run time, so the global has to exist before the first tick runs main.
    LuaManager::DoString("server_port = " + std::to_string(server.Port()));
    world.Tick();  // runs main, which connects
    ASSERT_TRUE(server.Accept()) << ::testing::PrintToString(log.Sink().Messages());
    auto frame = [&] {
      clock->Advance(1.0 / 60);
      world.Tick();
    };
    // The script's connect callback sends on the frame that reports the connection.
    ASSERT_TRUE(testing::WaitUntil([&] {
      frame();
      return log.Sink().Contains("event 1");
    }));
    // Sixteen bytes are the 12-byte frame header and the four of "ping".
    EXPECT_EQ(server.Read(16), Frame(7, {0, 0, 0, 0}, "ping"));
    // All five frames go out in one write. Frame 9 has its second flag set and a packed body,
    // which the script must see inflated. Frame 10 makes the script raise, and frame 11 shows that
    // delivery goes on after that.
    server.Write(Concat({Frame(8, {0, 0, 0, 0}, "pong"), Frame(9, {0, 1, 0, 0}, GZipUtil::CompressString("zipped")),
                         Frame(10, {1, 0, 2, 255}, "raise"), Frame(11, {0, 0, 0, 0}, "after raise"),
                         Frame(12, {0, 0, 0, 0}, "bye")}));
    ASSERT_TRUE(testing::WaitUntil([&] {
      frame();
      return world.QuitRequested();
    })) << ::testing::PrintToString(log.Sink().Messages());
    EXPECT_EQ(world.ExitCode(), 0);
  }
  // Keeps only the script's own lines and the raised error, each cut at its first newline because
  // the error carries a traceback.
  std::vector<std::string> lines;
  for (const auto& m : log.Sink().Messages())
    if (m.starts_with("event") || m.starts_with("message") || m.find("raised on purpose") != std::string::npos)
      lines.push_back(m.substr(0, m.find('\n')));
  // Eight lines: event 1, messages 8 to 10, the error, messages 11 and 12, and event 3. The error
  // is matched by a part of its text, the others whole and in order.
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(log.Sink().Messages());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"event 1", "message 8 [0,0,0,0] pong", "message 9 [0,1,0,0] zipped",
                                      "message 10 [1,0,2,255] raise"}));
  EXPECT_NE(lines[4].find("raised on purpose"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"message 11 [0,0,0,0] after raise", "message 12 [0,0,0,0] bye", "event 3"}));
  // The error went to the log with the script's traceback.
  EXPECT_TRUE(log.Sink().Contains("stack traceback"));
  EXPECT_TRUE(server.WaitPeerClosed());
  // These statics outlive the world and would carry this test's script state into the next one in
  // the process.
  LuaManager::luaEnv.reset();
  LuaManager::scheduler = nullptr;
  LuaManager::sign.reset();
  LuaManager::UpdatePath.clear();
}

}  // namespace
}  // namespace shell
