#pragma once
// The account record of a login reply, by member name. A member missing from the reply (or not a
// text) stays unset.

#include <optional>
#include <string>

namespace shell {

struct PlayerInfo {
  std::optional<std::string> uid;
  std::optional<std::string> sid;
  std::optional<std::string> httpURI;
  std::optional<std::string> deviceID;

  // Nothing when `json` is not a JSON object.
  static std::optional<PlayerInfo> FromJson(const std::string& json);
};

}  // namespace shell
