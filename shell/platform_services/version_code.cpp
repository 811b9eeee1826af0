/*
 * Packs the first three dot-separated fields of a version into one number. An absent field counts
 * as 0; one that is present but not plain digits also counts as 0, and is logged.
 */
#include "shell/platform_services/version_code.h"

#include <charconv>
#include <limits>

#include "engine/core/log.h"

namespace shell {

namespace {

int64_t FieldValue(const std::string& version, const std::string& field) {
  int64_t value = 0;
  // from_chars would accept a leading minus, so the digit check is what turns away "-1"; an empty
  // field fails here too.
  bool digits = !field.empty();
  for (char c : field) digits = digits && c >= '0' && c <= '9';
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Each of the three fields times its weight must fit: a * 1e6 + b * 1e3 + c in 64 bits.
  if (!digits || ec != std::errc() || end != field.data() + field.size() || value > 1'000'000'000'000) {
    engine::Log::Error("SdkManager: version field \"" + field + "\" of \"" + version +
                       "\" is not a decimal number; counted as 0");
    return 0;
  }
  return value;
}

}  // namespace

int64_t VersionCode(const std::string& version) {
  int64_t parts[3] = {0, 0, 0};
  size_t start = 0;
  // start may equal the size: "1." has an empty second field, which is logged.
  for (int i = 0; i < 3 && start <= version.size(); ++i) {
    size_t dot = version.find('.', start);
    std::string field = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    parts[i] = FieldValue(version, field);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

}  // namespace shell
