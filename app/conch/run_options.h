#pragma once
// Command line of `conch run`.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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
  std::filesystem::path input;        // timed input script; empty: none
  std::optional<std::pair<int, int>> screen;  // screen size in pixels
  std::string os;                     // "ios", "android", "linux"; empty: this machine's
  // A picture or dump of the UI after a frame (nullopt frame: the last one).
  struct UiOutput {
    std::filesystem::path path;
    std::optional<long long> frame;
  };
  std::optional<UiOutput> snapshot;   // .png or .svg
  std::optional<UiOutput> ui_dump;    // .json
};

struct ParseResult {
  std::optional<RunOptions> options;
  std::string error;  // set when options is empty
};

// Parses the words after "run". Missing --package/--data come from `defaults`.
ParseResult ParseRunOptions(const std::vector<std::string>& args, const RunOptions& defaults);

const char* RunUsage();

}  // namespace conch
