#pragma once
// Version records and the one rule that compares version texts.
//
// A version text is a run of '.'-separated decimal fields ("1.0.12"). Two texts compare by field
// count first (more fields is higher, whatever the values), then field by field as numbers.
// Plain value holders; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Compares version text `a` with `b`: 0 when equal, positive when `b` is the higher version,
// negative when `a` is. An absent text counts as empty; identical texts are equal without parsing;
// an empty `a` gives 1, an empty `b` gives -1.
//
// Fields are read as numbers position by position, from the first, only once the field counts
// agree. When a field reached that way is not a decimal integer in the signed 32-bit range
// ("1.0a", "1..2", "99999999999"), the texts cannot be ordered and the result is -1: `a` counts
// as the higher version. Both callers pass the build's own version as `a`, so the downloaded
// content is discarded and the app starts on what it was packaged with.
int32_t CompareVersionText(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The content version record: JSON {"ver": "1.0.12"}.
class Ver {
 public:
  Ver() = default;

  std::string ver;

  // CompareVersionText(ver, other.ver).
  int32_t Compare(const Ver& other) const;

  // Reads member "ver" (a string) of a JSON object; other members are ignored and a missing or
  // non-string "ver" leaves the field empty. Nothing when the text is not a JSON object.
  static std::optional<Ver> FromJson(std::string_view json);
  std::string ToJson() const;
};

// The app version marker beside downloaded content: JSON {"app_version": "1.3"}.
class AppVersion {
 public:
  AppVersion() = default;

  std::optional<std::string> app_version;  // absent when the JSON had no string "app_version"

  static std::optional<AppVersion> FromJson(std::string_view json);
  std::string ToJson() const;
};

}  // namespace shell
