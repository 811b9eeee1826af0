/*
 * Turns the words after "run" into RunOptions, reading them strictly as pairs of flag and value.
 * The parse starts from a copy of the caller's defaults and each flag overwrites its field, so the
 * last of a repeated flag wins. The first bad word ends it with an error text and no options. The
 * number helpers answer nullopt for what they refuse, and the parser turns that into a message
 * that names the flag.
 */
#include "run_options.h"

#include <charconv>
#include <cmath>

namespace conch {
namespace {

// from_chars stops at the first character it cannot use, so the end check is what refuses trailing
// text: "1.5s" reads as 1.5 with the end left at the "s". It also accepts "inf" and "nan", which
// isfinite turns away.
std::optional<double> ParsePositive(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// Whole numbers under the same whole-text rule: "12" gives 12, while "0", "-3", "+3", "1.5" and a
// number too large for long long all give nullopt.
std::optional<long long> ParseCount(const std::string& text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

const char* RunUsage() {
  // Static, so the pointer handed out stays valid after the return.
  static const std::string usage =
      std::string("usage: conch run [--package DIR] [--data DIR] [--app-version V] [--seconds S | --frames N] "
                  "[--fixed-dt S]\n"
                  "       [--input FILE] [--screen WxH] [--os ios|android|linux] "
                  "[--snapshot OUT.png|OUT.svg[@FRAME]]\n"
                  "       [--ui-dump OUT.json[@FRAME]]\n"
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
    // Each option takes a value, so this comes before the flag is looked at: an unknown last word
    // is reported as missing its value. The word after a flag is taken as the value even if it
    // starts with dashes.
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
    } else if (flag == "--input") {
      options.input = value;
    } else if (flag == "--screen") {
      // Splits at the first "x": "640x480" gives 640 and 480, while "640x480x2" leaves "480x2",
      // which ParseCount refuses. The upper bound also keeps the casts to int in range.
      auto x = value.find('x');
      auto w = x == std::string::npos ? std::nullopt : ParseCount(value.substr(0, x));
      auto h = x == std::string::npos ? std::nullopt : ParseCount(value.substr(x + 1));
      if (!w || !h || *w > 16384 || *h > 16384)
        return {std::nullopt, "--screen needs WIDTHxHEIGHT (1 to 16384 pixels each), got \"" + value + "\""};
      options.screen = std::make_pair(static_cast<int>(*w), static_cast<int>(*h));
    } else if (flag == "--os") {
      if (value != "ios" && value != "android" && value != "linux")
        return {std::nullopt, "--os needs ios, android or linux, got \"" + value + "\""};
      options.os = value;
    } else if (flag == "--snapshot" || flag == "--ui-dump") {
      RunOptions::UiOutput out;
      std::string path = value;
      auto at = value.rfind('@');
      bool has_frame = at != std::string::npos && at + 1 < value.size() &&
                       value.find_first_not_of("0123456789", at + 1) == std::string::npos;
      if (has_frame) {
        out.frame = ParseCount(value.substr(at + 1));
        // Digits alone can still fail: "@0" and a number past the range of long long end here.
        if (!out.frame) return {std::nullopt, flag + " needs FILE[@FRAME] with a positive frame, got \"" + value + "\""};
        path = value.substr(0, at);
      }
      out.path = path;
      // Read from the path after the frame suffix is cut off, and compared with case, so ".PNG" is
      // refused.
      std::string ext = out.path.extension().string();
      bool ok = flag == "--ui-dump" ? ext == ".json" : (ext == ".png" || ext == ".svg");
      if (!ok)
        return {std::nullopt, flag == "--ui-dump" ? "--ui-dump writes a .json file, got \"" + path + "\""
                                                  : "--snapshot writes a .png or .svg file, got \"" + path + "\""};
      (flag == "--snapshot" ? options.snapshot : options.ui_dump) = out;
    } else {
      return {std::nullopt, "unknown option " + flag};
    }
  }
  // Tested on the merged result, so a limit that came with the defaults excludes the other one as
  // well.
  if (options.seconds && options.frames) return {std::nullopt, "--seconds and --frames exclude each other"};
  return {options, {}};
}

}  // namespace conch
