#pragma once
// What `conch run` does for --screen, --os, --snapshot and --ui-dump.

#include <filesystem>
#include <string>

#include "engine/core/world.h"
#include "run_options.h"

namespace conch {

// Screen size and OS kind as the options ask.
void ApplyDeviceOptions(engine::World& world, const RunOptions& options);

// Reads a whole file; false when it cannot be read.
bool ReadTextFile(const std::filesystem::path& path, std::string& out);

// Writes the snapshot and the UI dump after their frame, or after the last frame.
class UiOutputs {
 public:
  explicit UiOutputs(const RunOptions& options);
  void AfterFrame(engine::World& world, long long frame);
  // Writes what is still due; false (with a message on stderr) when a file could not be written.
  bool AtEnd(engine::World& world);

 private:
  bool Write(engine::World& world, const RunOptions::UiOutput& out, bool snapshot);

  std::optional<RunOptions::UiOutput> snapshot_;
  std::optional<RunOptions::UiOutput> dump_;
  bool ok_ = true;
};

}  // namespace conch
