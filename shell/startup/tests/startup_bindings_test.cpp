// The Lua surface of the start-up classes, driven by scripts in a real runtime.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "lua/runtime.h"
#include "range_server.h"
#include "shell/startup/file_util.h"
#include "shell/startup/version_check.h"
#include "conch_testing/small_disk.h"

namespace shell {
namespace {

using conch_testing::TempDir;

// Each test gets its own world, manual clock, temporary directory and Lua runtime. Scripts leave
// their results in Lua globals, and later checks read them from the same runtime, so a check
// depends on the Run calls before it.
class StartupBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::WorldOptions options;
    options.clock = clock_;
    options.persistent_data_path = dir_ / "data";
    options.packaged_data_path = dir_ / "package";
    world_ = std::make_unique<engine::World>(options);
  }

  // The ASSERT leaves only this helper. A test carries on after a failed script, and its later
  // checks then see globals that were not set.
  void Run(const std::string& code) {
    luab::Status status = runtime_.DoString(code, "=test");
    ASSERT_TRUE(status.Ok()) << status.Message();
  }

  // The expression is wrapped in Lua's assert, so false, nil and a script error all count as
  // failures. The failure is not fatal, so one run can report several wrong expressions.
  bool LuaTrue(const std::string& expression) {
    luab::Status status = runtime_.DoString("assert(" + expression + ")", "=check");
    if (!status.Ok()) ADD_FAILURE() << expression << ": " << status.Message();
    return status.Ok();
  }

  engine::ScopedLogCapture log_;
  TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::World> world_;
  luab::Runtime runtime_;
};

TEST_F(StartupBindingsTest, VersionsAndFileUtilities) {
  // The path is pasted into a single-quoted Lua literal, so it must hold no quote or backslash.
  Run("dir = " + std::string("'") + dir_.Path().string() + "'");
  // The raw string passes `\0` to Lua untouched, and Lua turns it into a NUL byte, so the file
  // written is three bytes long. Names without `local` become globals, which the checks below
  // need.
  Run(R"(
    local packaged = shell.Ver.FromJson('{"ver":"1.0.7"}')
    local downloaded = shell.Ver.new()
    downloaded.ver = "1.0.5"
    cmp = packaged:Compare(downloaded)
    marker = shell.AppVersion.FromJson('{"x":1}')
    md5 = shell.omvek.FileUtil.GetStringMd5("abc")
    same_table_md5 = shell.FileUtil.GetStringMd5("")
    missing = shell.FileUtil.ReadFile(dir .. "/none")
    shell.FileUtil.WriteFile(dir .. "/sub/f.bin", "a\0b")
    back = shell.FileUtil.ReadFile(dir .. "/sub/f.bin")
    file_md5 = shell.FileUtil.MD5File(dir .. "/sub/f.bin")
    ok, err = pcall(shell.FileUtil.MD5File, dir .. "/none")
    cipher = shell.FileUtil.RiEncrypt("hello, world", "0123456789abcdef")
    plain = shell.FileUtil.RiDecrypt(cipher, "0123456789abcdef")
    long = shell.FileUtil.LongXXTEADecrypt(shell.FileUtil.LongXXTEAEncrypt("hi", "k"), "k")
  )");
  // The receiver counts as the first version: 1.0.7 against 1.0.5 gives 5 - 7 = -2, so a negative
  // result means the packaged version is the higher one.
  EXPECT_TRUE(LuaTrue("cmp < 0"));
  EXPECT_TRUE(LuaTrue("marker.app_version == nil"));
  EXPECT_TRUE(LuaTrue("md5 == '900150983CD24FB0D6963F7D28E17F72'"));
  EXPECT_TRUE(LuaTrue("same_table_md5 == 'D41D8CD98F00B204E9800998ECF8427E'"));
  EXPECT_TRUE(LuaTrue("missing == nil and back == 'a\\0b'"));
  // The explicit length keeps all three bytes. Building the string from the literal alone would
  // stop at the NUL and hash only "a".
  EXPECT_TRUE(LuaTrue("file_md5 == '" + omvek::FileUtil::GetStringMd5(std::string("a\0b", 3)) + "'"));
  // The final `true` asks for a plain search, since the parentheses would otherwise be read as Lua
  // pattern characters.
  EXPECT_TRUE(LuaTrue("not ok and err:find('MD5File() fail,error:', 1, true)"));
  // The ciphertext is pinned because a round trip alone would still pass if both directions
  // changed together.
  EXPECT_TRUE(LuaTrue("cipher == 'M81hCx4qUfD38DtyQOUVaA==' and plain == 'hello, world'"));
  EXPECT_TRUE(LuaTrue("long == 'hi'"));
  // The name holds two underscores, and the hash has to match the part after the last one.
  EXPECT_TRUE(LuaTrue("shell.DownloadResume.IsSameMd5('a_B_C', 'C')"));
}

TEST_F(StartupBindingsTest, ScriptsDownloadWithCallbacksAndReadTheRequest) {
  std::string body(50000, 'x');
  conch_testing::WriteFile(dir_ / "served.bin", body);
  startup_testing::RangeServer server(dir_ / "served.bin");
  // The served name ends in an underscore and the body's MD5, the shape that IsSameMd5 matches
  // against a hash.
  const std::string url = server.Url("/f_" + omvek::FileUtil::GetStringMd5(body));
  const std::string target = (dir_ / "data/update/f.bin").string();
  Run("url, target = '" + url + "', '" + target + "'");
  // `bytes` and `elapsed` start at -1, so the later checks for values of at least 0 also prove
  // that the progress callback ran.
  Run(R"(
    local node = engine.Node.new("Startup")
    dl = node:AddComponent(shell.DownloadResume)
    statuses, progress_calls, bytes, elapsed = {}, 0, -1, -1
    dl:StartDown(url, target, 50000,
      function(request, fraction)
        progress_calls = progress_calls + 1
        bytes, elapsed = request.bytesReceived, request.elapsedTime
        assert(request.url == url and fraction >= 0 and fraction <= 1)
      end,
      function(status) statuses[#statuses + 1] = status end)
  )");
  // Simulated time moves 0.1 s a frame, while the transfer needs real time, which the wait on the
  // web client gives it. The limit of 2000 frames, 200 simulated seconds, ends the loop if no
  // status arrives.
  for (int frame = 0; frame < 2000; ++frame) {
    // A failing assert is the normal answer while the download runs, so the poll calls DoString
    // directly. LuaTrue would record each one as a test failure.
    if (runtime_.DoString("assert(#statuses > 0)", "=poll").Ok()) break;
    clock_->Advance(0.1);
    world_->Tick();
    world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
  }
  // The count matters as much as the value: a second completion call would make it 2.
  EXPECT_TRUE(LuaTrue("#statuses == 1 and statuses[1] == 0"));
  EXPECT_TRUE(LuaTrue("progress_calls >= 1 and bytes >= 0 and elapsed >= 0"));
  EXPECT_TRUE(LuaTrue("dl.reTryTimes == 10 and dl.url == url and dl.totalLength == 50000"));
  EXPECT_EQ(conch_testing::ReadFile(target), body);
  // The component was given Lua callbacks, so the world goes first, while the runtime still
  // exists. Left to member order, the runtime would be destroyed before the world.
  world_.reset();
}

TEST_F(StartupBindingsTest, UpdateCheckAndPanelStatics) {
  // The path is a static member, so this value stays set after the test ends.
  VersionCheck::UpdatePath = "/data/update";
  Run("path = shell.VersionCheck.UpdatePath");
  EXPECT_TRUE(LuaTrue("path == '/data/update'"));
  // Without a panel every call is harmless.
  Run(R"(
    shell.VersionUI.setversionUIString("a", "b")
    shell.VersionUI.setversionUILoading(0.5)
    shell.VersionUI.hideLoadingPanel("")
    shell.VersionUI.showTryAgainCheckUpate()
  )");
}

// Scripts learn of a failed write from WriteFile's result, not only from the log.
TEST_F(StartupBindingsTest, WriteFileTellsScriptsWhetherItWrote) {
  conch_testing::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  Run("dir = '" + disk.Path().string() + "'");
  // The first write has room and leaves the content that the refused write must not damage.
  Run("written = shell.omvek.FileUtil.WriteFile(dir .. '/update/update_data', '{\"app_version\":\"1.0\"}')");
  ASSERT_TRUE(disk.Fill());
  Run("refused = shell.omvek.FileUtil.WriteFile(dir .. '/update/update_data', '{\"app_version\":\"1.1\"}')");
  EXPECT_TRUE(LuaTrue("written == true"));
  EXPECT_TRUE(LuaTrue("refused == false"));
  // The old record must survive whole. A write that truncated the target before finding the disk
  // full would return false as well, but would fail here.
  EXPECT_TRUE(LuaTrue("shell.omvek.FileUtil.ReadFile(dir .. '/update/update_data') == '{\"app_version\":\"1.0\"}'"));
}

}  // namespace
}  // namespace shell
