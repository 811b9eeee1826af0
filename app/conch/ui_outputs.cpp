/*
 * Applies the run's screen size and OS to the world and writes the UI snapshot and dump. An output
 * that names a frame is written by AfterFrame when that frame comes, and AtEnd writes what is
 * still pending, so AtEnd must be called last. A failed write clears ok_, which AtEnd returns as
 * the result for both outputs.
 */
#include "ui_outputs.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/platform/screen.h"
#include "engine/platform/system_info.h"
#include "engine/ui/ui_snapshot.h"

namespace conch {

void ApplyDeviceOptions(engine::World& world, const RunOptions& options) {
  if (options.screen) world.Service<engine::Screen>().SetSize(options.screen->first, options.screen->second);
  if (options.os == "ios") world.Service<engine::SystemInfo>().SetOs(engine::OsKind::IOS);
  if (options.os == "android") world.Service<engine::SystemInfo>().SetOs(engine::OsKind::Android);
  if (options.os == "linux") world.Service<engine::SystemInfo>().SetOs(engine::OsKind::Linux);
}

bool ReadTextFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets failbit on text, not on in, so the read still succeeds with out empty. On
  // failure out keeps its old value.
  if (in.bad()) return false;
  out = text.str();
  return true;
}

UiOutputs::UiOutputs(const RunOptions& options) : snapshot_(options.snapshot), dump_(options.ui_dump) {}

bool UiOutputs::Write(engine::World& world, const RunOptions::UiOutput& out, bool snapshot) {
  const engine::Screen& screen = world.Service<engine::Screen>();
  auto items = engine::WalkUi(world);
  auto cameras = engine::WalkCameras(world);
  std::string error;
  if (snapshot) {
    error = engine::WriteUiSnapshot(items, screen.Width(), screen.Height(), out.path, cameras);
  } else {
    std::ofstream file(out.path, std::ios::binary | std::ios::trunc);
    file << engine::UiDumpJson(items, screen.Width(), screen.Height(), cameras) << "\n";
    // Closing flushes buffered data, so a write error that shows up only then is still caught by
    // the check of file.
    file.close();
    if (!file) error = "cannot write " + out.path.string();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "conch: %s\n", error.c_str());
    ok_ = false;
  }
  return error.empty();
}

void UiOutputs::AfterFrame(engine::World& world, long long frame) {
  if (snapshot_ && snapshot_->frame && *snapshot_->frame == frame) {
    Write(world, *snapshot_, true);
    // The reset keeps AtEnd from writing the same output again.
    snapshot_.reset();
  }
  if (dump_ && dump_->frame && *dump_->frame == frame) {
    Write(world, *dump_, false);
    dump_.reset();
  }
}

bool UiOutputs::AtEnd(engine::World& world) {
  if (snapshot_) Write(world, *snapshot_, true);
  if (dump_) Write(world, *dump_, false);
  snapshot_.reset();
  dump_.reset();
  return ok_;
}

}  // namespace conch
