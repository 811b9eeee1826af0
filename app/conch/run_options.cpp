#include "run_options.h"

#include <charconv>
#include <cmath>

namespace conch {
namespace {

std::optional<double> ParsePositive(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

std::optional<long long> ParseCount(const std::string& text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

const char* RunUsage() {
  static const std::string usage =
      std::string("usage: conch run [--package DIR] [--data DIR] [--app-version V] [--seconds S | --frames N] "
                  "[--fixed-dt S]\n"
                  "         --app-version  the running app's version (default ") +
      kDefaultAppVersion +
      ")\n"
      "       conch stubs [FILE]   (Lua annotation stubs of the Lua surface)";
  return usage.c_str();
}

ParseResult ParseRunOptions(const std::vector<std::string>& args, const RunOptions& defaults) {
  RunOptions options = defaults;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return {std::nullopt, "missing value after " + flag};
    const std::string& value = args[++i];
    if (flag == "--package") {
      options.package = value;
    } else if (flag == "--data") {
      options.data = value;
    } else if (flag == "--app-version") {
      // An empty version would record downloads under no version at all.
      if (value.empty()) return {std::nullopt, "--app-version needs a version text, got \"\""};
      options.app_version = value;
    } else if (flag == "--seconds") {
      options.seconds = ParsePositive(value);
      if (!options.seconds) return {std::nullopt, "--seconds needs a positive number, got \"" + value + "\""};
    } else if (flag == "--frames") {
      options.frames = ParseCount(value);
      if (!options.frames) return {std::nullopt, "--frames needs a positive whole number, got \"" + value + "\""};
    } else if (flag == "--fixed-dt") {
      options.fixed_dt = ParsePositive(value);
      if (!options.fixed_dt) return {std::nullopt, "--fixed-dt needs a positive number, got \"" + value + "\""};
    } else {
      return {std::nullopt, "unknown option " + flag};
    }
  }
  if (options.seconds && options.frames) return {std::nullopt, "--seconds and --frames exclude each other"};
  return {options, {}};
}

}  // namespace conch
