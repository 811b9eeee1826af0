/*
 * Turns a login reply into a PlayerInfo, so "{}" gives a record with nothing set while "[]" gives
 * no record.
 */
#include "shell/platform_services/player_info.h"

#include <rapidjson/document.h>

namespace shell {

std::optional<PlayerInfo> PlayerInfo::FromJson(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString()) return std::nullopt;
    // Copying by length keeps a text that contains a null character whole.
    return std::string(it->value.GetString(), it->value.GetStringLength());
  };
  return PlayerInfo{text("uid"), text("sid"), text("httpURI"), text("deviceID")};
}

}  // namespace shell
