#pragma once
// Chat messages as the JSON text the scripts read: one record per message with the members
// Message, Data, Sender {UserId, Nickname, ProfileUrl}, CustomType, CreatedAt (an integer,
// milliseconds since 1970) and ChannelUrl, in that order; a list as an array; no message as null.
//
// Texts are written with the short escapes for quote, backslash, backspace, tab, line feed, form
// feed and carriage return; space to "~" as they are; everything else (other control characters,
// DEL, all non-ASCII) as \uXXXX in upper-case hex, characters past U+FFFF as a surrogate pair.
// Ill-formed UTF-8 is read as U+FFFD. A message without a sender gets empty sender texts.

#include <optional>
#include <string>
#include <vector>

#include "services/chat_client.h"

namespace shell {

class ChatRecord {
 public:
  static std::string Write(const std::optional<services::ChatMessage>& message);
  static std::string WriteList(const std::vector<services::ChatMessage>& messages);
  // One JSON string: `text` quoted and escaped as above.
  static std::string Quote(const std::string& text);
};

}  // namespace shell
