/*
 * Turns sign-in results into text: Play Games statuses map to and from their names through one
 * table, so a row added there serves both directions, and a person's given and family names are
 * joined for display.
 */
#include "services/sign_in_clients.h"

#include <array>
#include <utility>

namespace services {

namespace {
constexpr std::array<std::pair<PlayGamesStatus, const char*>, 9> kPlayGamesNames{{
    {PlayGamesStatus::Success, "Success"},
    {PlayGamesStatus::UiSignInRequired, "UiSignInRequired"},
    {PlayGamesStatus::DeveloperError, "DeveloperError"},
    {PlayGamesStatus::NetworkError, "NetworkError"},
    {PlayGamesStatus::InternalError, "InternalError"},
    {PlayGamesStatus::Canceled, "Canceled"},
    {PlayGamesStatus::AlreadyInProgress, "AlreadyInProgress"},
    {PlayGamesStatus::Failed, "Failed"},
    {PlayGamesStatus::NotAuthenticated, "NotAuthenticated"},
}};
}  // namespace

const char* PlayGamesStatusName(PlayGamesStatus status) {
  for (const auto& [value, name] : kPlayGamesNames)
    if (value == status) return name;
  // A status outside the table still gets printable text, but parsing "Unknown" gives nothing
  // back.
  return "Unknown";
}

std::optional<PlayGamesStatus> ParsePlayGamesStatus(const std::string& name) {
  for (const auto& [value, text] : kPlayGamesNames)
    if (name == text) return value;
  return std::nullopt;
}

std::string FormatPersonName(const PersonName& name) {
  // A missing half leaves no stray space; with both empty the result is empty.
  if (name.given_name.empty()) return name.family_name;
  if (name.family_name.empty()) return name.given_name;
  return name.given_name + " " + name.family_name;
}

}  // namespace services
