/*
 * Converts Firebase dependency statuses to their names and back by searching one shared table, so
 * both directions agree.
 */
#include "services/analytics_clients.h"

#include <array>
#include <utility>

namespace services {

namespace {
// Change the size together with the list: too few entries would leave a pair with a null name,
// which the string comparison in the parser cannot take.
constexpr std::array<std::pair<FirebaseDependencyStatus, const char*>, 8> kNames{{
    {FirebaseDependencyStatus::Available, "Available"},
    {FirebaseDependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {FirebaseDependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {FirebaseDependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {FirebaseDependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {FirebaseDependencyStatus::UnavailableUpdateRequired, "UnavailableUpdateRequired"},
    {FirebaseDependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {FirebaseDependencyStatus::UnavailableOther, "UnavailableOther"},
}};
}  // namespace

const char* FirebaseDependencyStatusName(FirebaseDependencyStatus status) {
  for (const auto& [value, name] : kNames)
    if (value == status) return name;
  // A value not in the table still gets a name, so the result is never null.
  return "UnavailableOther";
}

std::optional<FirebaseDependencyStatus> ParseFirebaseDependencyStatus(const std::string& name) {
  for (const auto& [value, text] : kNames)
    if (name == text) return value;
  return std::nullopt;
}

}  // namespace services
