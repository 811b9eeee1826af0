#pragma once
// Command line of `conch run`.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace conch {

// The running app's version when --app-version is not given.
inline constexpr const char* kDefaultAppVersion = "1.0";

struct RunOptions {
  std::filesystem::path package;      // packaged data directory
  std::filesystem::path data;         // persistent data directory
  std::string app_version = kDefaultAppVersion;  // never empty after parsing
  std::optional<double> seconds;      // stop after this much real (or, with fixed_dt, game) time
  std::optional<long long> frames;    // stop after this many frames
  std::optional<double> fixed_dt;     // step a manual clock by this much per frame, no pacing
};

struct ParseResult {
  std::optional<RunOptions> options;
  std::string error;  // set when options is empty
};

// Parses the words after "run". Missing --package/--data come from `defaults`.
ParseResult ParseRunOptions(const std::vector<std::string>& args, const RunOptions& defaults);

const char* RunUsage();

}  // namespace conch
