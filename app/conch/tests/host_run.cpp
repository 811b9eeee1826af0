/*
 * Prepares a package below a test's directory, seals its script and runs RunHost inside the test
 * process, gathering what it reports into one text. WriteSealedMain has to run before
 * RunCapturing, because it supplies both the script and the keys. The keys are statics of
 * LuaManager and VersionCheck, so they stay in force for later runs.
 */
#include "host_run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "conch_testing/temp_dir.h"
#include "engine/core/log.h"
#include "host.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"
#include "shell/startup/version_check.h"

namespace conch::host_testing {

namespace omvek = shell::omvek;

RunOptions UiRunOptions(const std::filesystem::path& dir, int frames, bool snapshot) {
  RunOptions options;
  options.package = dir / "package";
  options.data = dir / "data";
  options.frames = frames;
  options.fixed_dt = 1.0 / 60;
  options.screen = std::make_pair(640, 480);
  options.input = dir / "input.txt";
  options.ui_dump = RunOptions::UiOutput{dir / "ui.json", std::nullopt};
  if (snapshot) options.snapshot = RunOptions::UiOutput{dir / "ui.png", std::nullopt};
  return options;
}

void WriteSealedMain(const RunOptions& options, const std::string& source) {
  // The key pair is new on each call, so a package sealed by an earlier call no longer matches the
  // public key set here.
  omvek::RsaKey key = omvek::GenerateRsaKey(1024);
  shell::LuaManager::key_ras = omvek::ExportPublicKeyText(key.get());
  shell::VersionCheck::cfg_ras = shell::LuaManager::key_ras;
  conch_testing::WriteFile(
      options.package / "lua/main.txt",
      std::string(omvek::AsText(shell::FileDecrypt::SignXXTEA(omvek::AsBytes(source), nullptr, key.get()))));
}

int RunCapturing(const RunOptions& options, std::string& output) {
  engine::ScopedLogCapture log;
  // A scratch file is no terminal, so the view prints plain lines and leaves the log's own stderr
  // output on.
  std::FILE* view = std::tmpfile();
  testing::internal::CaptureStderr();
  int code = RunHost(options, view);
  output = testing::internal::GetCapturedStderr();
  // Log messages follow the stderr text whatever their order in time, so search the output rather
  // than rely on its order.
  for (const std::string& m : log.Sink().Messages()) output += m + "\n";
  std::fclose(view);
  return code;
}

}  // namespace conch::host_testing
