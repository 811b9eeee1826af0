/*
 * Builds JSON text for chat messages by appending to one string. Write and WriteList pass each
 * message to Record, which sends its texts through Member to Quote. Quote repairs the text, then
 * decodes and escapes it one code point at a time, so the result is plain ASCII.
 */
#include "shell/chat/chat_record.h"

#include <fmt/format.h>

#include "engine/core/utf8.h"

namespace shell {

namespace {

// Decodes one code point of well-formed UTF-8 at `i` and moves past it.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return s[i++] & 0x7F;
  int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask strips the length bits of the lead byte: E2 82 AC has length 3, 0x7F >> 3 keeps 2,
  // and the loop gives 0x20AC.
  char32_t cp = b & (0x7F >> length);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

void Escape(std::string& out, char32_t cp) {
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  if (cp >= 0x20 && cp <= 0x7E) {
    out += static_cast<char>(cp);
  } else if (cp <= 0xFFFF) {
    out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
  } else {
    char32_t v = cp - 0x10000;
    out += fmt::format("\\u{:04X}\\u{:04X}", static_cast<unsigned>(0xD800 + (v >> 10)),
                       static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
  }
}

void Member(std::string& out, const char* name, const std::string& text) {
  out += '"';
  // The name is not escaped, so it must need no escaping.
  out += name;
  out += "\":";
  out += ChatRecord::Quote(text);
}

void Record(std::string& out, const services::ChatMessage& m) {
  // Stands in for a missing sender, so the Sender object is always written.
  static const services::ChatUser kNoSender;
  const services::ChatUser& sender = m.sender ? *m.sender : kNoSender;
  out += '{';
  Member(out, "Message", m.message);
  out += ',';
  Member(out, "Data", m.data);
  out += ",\"Sender\":{";
  Member(out, "UserId", sender.user_id);
  out += ',';
  Member(out, "Nickname", sender.nickname);
  out += ',';
  Member(out, "ProfileUrl", sender.profile_url);
  out += "},";
  Member(out, "CustomType", m.custom_type);
  out += fmt::format(",\"CreatedAt\":{},", m.created_at);
  Member(out, "ChannelUrl", m.channel_url);
  out += '}';
}

}  // namespace

std::string ChatRecord::Quote(const std::string& text) {
  // This must come first: NextCodePoint checks neither continuation bytes nor the end of the
  // string.
  std::string valid = engine::Utf8Text(text);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  for (size_t i = 0; i < valid.size();) Escape(out, NextCodePoint(valid, i));
  out += '"';
  return out;
}

std::string ChatRecord::Write(const std::optional<services::ChatMessage>& message) {
  if (!message) return "null";
  std::string out;
  Record(out, *message);
  return out;
}

std::string ChatRecord::WriteList(const std::vector<services::ChatMessage>& messages) {
  std::string out = "[";
  for (size_t i = 0; i < messages.size(); ++i) {
    // No comma precedes the first record, and an empty list gives "[]".
    if (i) out += ',';
    Record(out, messages[i]);
  }
  out += ']';
  return out;
}

}  // namespace shell
