#include "host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "conch_testing/temp_dir.h"
#include "engine/core/log.h"
#include "engine/io/reachability.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"
#include "shell/startup/version_check.h"

namespace conch {
namespace {

using conch_testing::TempDir;
namespace omvek = shell::omvek;

// Whole runs of the host on packages whose `main` ends in different ways: the exit code, and what
// the host says on stderr.
TEST(RunHost, ExitCodesAndMessages) {
  omvek::RsaKey key = omvek::GenerateRsaKey(1024);
  shell::LuaManager::key_ras = omvek::ExportPublicKeyText(key.get());
  shell::VersionCheck::cfg_ras = shell::LuaManager::key_ras;
  // Short, so the script that never yields costs a fraction of a second of real time.
  shell::LuaManager::callTimeLimit = 0.2;

  struct Case {
    const char* name;
    const char* main;  // nullptr: no package at all
    int code;
    const char* says;  // on stderr; empty: nothing
    const char* and_says = "";
  } cases[] = {
      {"frame limit", "print('idle')", 0, ""},
      {"quit with a code", "engine.Application.Quit(3)", 3, ""},
      {"script error", "error('boom from main')", 1, "conch: stopped: LuaException: ", "boom from main"},
      {"main never yields", "local n = 0\nwhile true do n = n + 1 end", 1, "conch: stopped: LuaException: ",
       "main.txt:2: script stopped: it ran past the limit of 0.2 s"},
      {"no package", nullptr, 2, "conch: no app package at"},
  };
  // The host starts the scripts only once the machine reports a network.
  const bool online = engine::ProbeInterfaces() != engine::NetworkReachability::NotReachable;
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.main && c.code != 0 && !online) {
      skipped = true;
      continue;
    }
    TempDir dir;
    RunOptions options;
    options.package = dir / "package";
    options.data = dir / "data";
    options.frames = 20;
    options.fixed_dt = 1.0 / 60;
    if (c.main) {
      std::string source = c.main;
      conch_testing::WriteFile(options.package / "lua/main.txt",
                               std::string(omvek::AsText(shell::FileDecrypt::SignXXTEA(omvek::AsBytes(source),
                                                                                       nullptr, key.get()))));
    }
    engine::ScopedLogCapture log;
    std::FILE* view = std::tmpfile();
    testing::internal::CaptureStderr();
    int code = RunHost(options, view);
    std::string err = testing::internal::GetCapturedStderr();
    std::fclose(view);
    EXPECT_EQ(code, c.code);
    if (*c.says) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_NE(err.find(c.and_says), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  shell::LuaManager::callTimeLimit = 10;
  if (skipped)
    GTEST_SKIP() << "no network interface is up, so the cases that need scripts to run were skipped";
}

// A scheduler that never returns is stopped at every frame; the frames and the run's own limit go on.
TEST(RunHost, SchedulerPastTheCallLimitIsStoppedAndTheRunEndsOnTime) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up, so the scripts do not start";
  omvek::RsaKey key = omvek::GenerateRsaKey(1024);
  shell::LuaManager::key_ras = omvek::ExportPublicKeyText(key.get());
  shell::VersionCheck::cfg_ras = shell::LuaManager::key_ras;
  shell::LuaManager::callTimeLimit = 0.1;
  TempDir dir;
  RunOptions options;
  options.package = dir / "package";
  options.data = dir / "data";
  options.frames = 3;
  options.fixed_dt = 1.0 / 60;
  const std::string source = "shell.LuaManager.setScheduler(function(dt)\n  while true do end\nend)";
  conch_testing::WriteFile(options.package / "lua/main.txt",
                           std::string(omvek::AsText(shell::FileDecrypt::SignXXTEA(omvek::AsBytes(source), nullptr,
                                                                                   key.get()))));
  engine::ScopedLogCapture log;
  std::FILE* view = std::tmpfile();
  testing::internal::CaptureStderr();
  int code = RunHost(options, view);
  testing::internal::GetCapturedStderr();
  std::fclose(view);
  shell::LuaManager::callTimeLimit = 10;
  shell::LuaManager::setScheduler(nullptr);
  EXPECT_EQ(code, 0);
  // Frames before the scripts start call no scheduler; each frame after does, and is stopped.
  const size_t stopped = log.Sink().Count("main.txt:2: script stopped: it ran past the limit of 0.1 s");
  EXPECT_GE(stopped, 1u);
  EXPECT_LE(stopped, 3u);
}

}  // namespace
}  // namespace conch
