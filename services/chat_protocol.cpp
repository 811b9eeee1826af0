/*
 * Translates chat messages and channels to and from the JSON objects of the chat service. Writing
 * streams the members straight into a rapidjson writer, and reading picks them from a parsed
 * value. Reading is lenient: only a value that is not an object is refused, while a missing or
 * wrongly typed member takes a default. The member names used in the writers and readers must stay
 * the same.
 */
#include "services/chat_protocol.h"

#include "engine/core/utf8.h"

namespace services::chat_wire {

namespace {

// Puts the value through Utf8Text before writing, and gives the length explicitly so that a zero
// byte inside the text does not cut it short.
void Text(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  std::string valid = engine::Utf8Text(value);
  w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

const char* KindName(ChatMessageKind kind) {
  switch (kind) {
    case ChatMessageKind::Admin: return "admin";
    case ChatMessageKind::File: return "file";
    case ChatMessageKind::User: break;
  }
  // Reached for User and for a value outside the enum, which matches how ReadMessage treats
  // unknown types.
  return "user";
}

}  // namespace

std::string StringMember(const rapidjson::Value& v, const char* name) {
  if (!v.IsObject()) return {};
  auto it = v.FindMember(name);
  if (it == v.MemberEnd() || !it->value.IsString()) return {};
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Only an integer that fits 64 signed bits counts: 5 is read, while 5.5 or the string "5" gives
// the fallback.
int64_t IntMember(const rapidjson::Value& v, const char* name, int64_t fallback) {
  if (!v.IsObject()) return fallback;
  auto it = v.FindMember(name);
  if (it == v.MemberEnd() || !it->value.IsInt64()) return fallback;
  return it->value.GetInt64();
}

void WriteMessage(Writer& w, const ChatMessage& m) {
  w.StartObject();
  w.Key("message_id");
  w.Int64(m.message_id);
  Text(w, "type", KindName(m.kind));
  Text(w, "message", m.message);
  Text(w, "data", m.data);
  w.Key("sender");
  if (m.sender) {
    w.StartObject();
    Text(w, "user_id", m.sender->user_id);
    Text(w, "nickname", m.sender->nickname);
    Text(w, "profile_url", m.sender->profile_url);
    w.EndObject();
  } else {
    // A message without a sender keeps the member as null, which ReadMessage turns back into an
    // empty optional.
    w.Null();
  }
  Text(w, "custom_type", m.custom_type);
  w.Key("created_at");
  w.Int64(m.created_at);
  Text(w, "channel_url", m.channel_url);
  w.EndObject();
}

void WriteChannel(Writer& w, const ChatChannel& c) {
  w.StartObject();
  Text(w, "url", c.url);
  Text(w, "name", c.name);
  Text(w, "cover_url", c.cover_url);
  Text(w, "data", c.data);
  w.EndObject();
}

bool ReadMessage(const rapidjson::Value& v, ChatMessage& out) {
  if (!v.IsObject()) return false;
  // Clears what a reused object held before; otherwise an old sender would survive when the new
  // message has none.
  out = ChatMessage{};
  std::string type = StringMember(v, "type");
  out.kind = type == "admin" ? ChatMessageKind::Admin : type == "file" ? ChatMessageKind::File : ChatMessageKind::User;
  out.message_id = IntMember(v, "message_id");
  out.message = StringMember(v, "message");
  out.data = StringMember(v, "data");
  auto sender = v.FindMember("sender");
  if (sender != v.MemberEnd() && sender->value.IsObject()) {
    out.sender = ChatUser{StringMember(sender->value, "user_id"), StringMember(sender->value, "nickname"),
                          StringMember(sender->value, "profile_url")};
  }
  out.custom_type = StringMember(v, "custom_type");
  out.created_at = IntMember(v, "created_at");
  out.channel_url = StringMember(v, "channel_url");
  return true;
}

bool ReadChannel(const rapidjson::Value& v, ChatChannel& out) {
  if (!v.IsObject()) return false;
  out = ChatChannel{StringMember(v, "url"), StringMember(v, "name"), StringMember(v, "cover_url"),
                    StringMember(v, "data")};
  return true;
}

}  // namespace services::chat_wire
