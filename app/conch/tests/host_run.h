#pragma once
// Running the host in-process, as `conch run` would, for the host's own tests.

#include <filesystem>
#include <string>

#include "run_options.h"

namespace conch::host_testing {

// Options for a UI run of `frames` fixed 1/60 s frames on a 640x480 screen, with the package,
// data, input file and UI dump (and, when asked, the snapshot) below `dir`.
RunOptions UiRunOptions(const std::filesystem::path& dir, int frames, bool snapshot = true);

// Makes a fresh key pair, has the host verify scripts and version files with it, and writes
// `source` sealed with it as the package's main script.
void WriteSealedMain(const RunOptions& options, const std::string& source);

// Runs the host with its terminal view on a scratch file. Returns the exit code; `output` gets
// what reached stderr, then every log line, one per line.
int RunCapturing(const RunOptions& options, std::string& output);

}  // namespace conch::host_testing
