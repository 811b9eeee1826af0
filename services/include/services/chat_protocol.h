#pragma once
// The chat wire protocol: one JSON object per line over TCP (demo/server/README.md has the whole
// protocol). These helpers write and read the objects both sides share; texts go out as well-formed
// UTF-8 (engine::Utf8Text replaces ill-formed input).

#include <optional>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "services/chat_client.h"

namespace services::chat_wire {

// Longest line either side accepts, the line break included; a longer one ends the connection.
constexpr size_t kMaxLineBytes = 1 << 20;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// One parsed line. Its values and parse stack live in space of its own, so a line of everyday size
// (a request, a message) is parsed without touching the heap; a longer one spills over into it.
// Keep it on the stack of the call that reads the line.
class LineDocument {
 public:
  using Pool = rapidjson::MemoryPoolAllocator<>;
  using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool>;

  LineDocument(const char* line, size_t size) { doc_.Parse(line, size); }
  LineDocument(const LineDocument&) = delete;
  LineDocument& operator=(const LineDocument&) = delete;

  // The parse: check HasParseError() and IsObject() before use.
  const Document& operator*() const { return doc_; }
  const Document* operator->() const { return &doc_; }

 private:
  char value_space_[8192];
  char stack_space_[1024];
  Pool values_{value_space_, sizeof value_space_};
  Pool stack_{stack_space_, sizeof stack_space_};
  Document doc_{&values_, sizeof stack_space_, &stack_};
};

void WriteMessage(Writer& w, const ChatMessage& message);
void WriteChannel(Writer& w, const ChatChannel& channel);
// False when `v` is not a message object (members of the wrong type count as missing: texts
// become "", numbers 0; a sender that is not an object is none).
bool ReadMessage(const rapidjson::Value& v, ChatMessage& out);
bool ReadChannel(const rapidjson::Value& v, ChatChannel& out);

// The string member `name` of object `v`, or "" when missing or not a string.
std::string StringMember(const rapidjson::Value& v, const char* name);
// The integer member `name`, or `fallback`.
int64_t IntMember(const rapidjson::Value& v, const char* name, int64_t fallback = 0);

}  // namespace services::chat_wire
