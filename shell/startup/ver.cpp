/*
 * Orders dotted version texts and converts the small JSON objects that carry them. The sign of a
 * comparison is read from the second operand's side: positive means the second is higher, negative
 * means the first is higher or a field could not be read. Both JSON types go through the same
 * helpers, which reject text that is not an object but tolerate a missing or non-string member.
 */
#include "shell/startup/ver.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace shell {
namespace {

// Yields at least one field, and keeps empty ones: "1..2" gives "1", "" and "2". The views point
// into text, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

std::optional<int32_t> ParseField(std::string_view field) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it cannot use, so the end check is what rejects "1a".
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Differences of two 32-bit fields can leave the 32-bit range; only the sign matters to callers.
int32_t Clamp(int64_t value) {
  // With fields -1 and 2147483647 the difference is 2147483648; a plain cast would flip its sign,
  // clamping keeps it positive.
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Shares its value with an ordinary "first is higher" result, so callers treat both alike.
constexpr int32_t kUnordered = -1;

std::optional<std::string> StringMember(const rapidjson::Document& doc, const char* name) {
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

bool ParseObject(std::string_view json, rapidjson::Document& doc) {
  doc.Parse(json.data(), json.size());
  // FindMember needs an object, so arrays and bare values are turned away here.
  return !doc.HasParseError() && doc.IsObject();
}

std::string WriteObject(const char* name, const std::optional<std::string>& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  if (value) {
    writer.Key(name);
    writer.String(value->data(), static_cast<rapidjson::SizeType>(value->size()));
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

int32_t CompareVersionText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  std::string_view ta = a ? std::string_view(*a) : std::string_view();
  std::string_view tb = b ? std::string_view(*b) : std::string_view();
  // Runs before any parsing, so identical texts are equal even when their fields are not numbers.
  if (ta == tb) return 0;
  if (ta.empty()) return 1;
  if (tb.empty()) return -1;

  auto fa = SplitFields(ta);
  auto fb = SplitFields(tb);
  // The field count outranks the numbers: "2.0" against "1.9.9" gives 3 - 2 = 1.
  if (fa.size() != fb.size()) return Clamp(static_cast<int64_t>(fb.size()) - static_cast<int64_t>(fa.size()));
  // Fields are read position by position, so a bad field only matters once it is reached.
  for (size_t i = 0; i < fa.size(); ++i) {
    auto va = ParseField(fa[i]);
    auto vb = ParseField(fb[i]);
    if (!va || !vb) return kUnordered;
    // "1.2.3" against "1.2.10" gives 10 - 3 = 7.
    if (*va != *vb) return Clamp(static_cast<int64_t>(*vb) - *va);
  }
  return 0;
}

int32_t Ver::Compare(const Ver& other) const { return CompareVersionText(ver, other.ver); }

std::optional<Ver> Ver::FromJson(std::string_view json) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc)) return std::nullopt;
  Ver v;
  v.ver = StringMember(doc, "ver").value_or("");
  return v;
}

std::string Ver::ToJson() const { return WriteObject("ver", ver); }

std::optional<AppVersion> AppVersion::FromJson(std::string_view json) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc)) return std::nullopt;
  AppVersion v;
  v.app_version = StringMember(doc, "app_version");
  return v;
}

std::string AppVersion::ToJson() const { return WriteObject("app_version", app_version); }

}  // namespace shell
