#include "lua/rapidjson_module.h"

// The SIMD string and white-space scans load aligned 16-byte blocks, which may run past a
// string's terminator (never past its page); address sanitizers would report those reads.
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#define RAPIDJSON_SSE2
#endif
#else
#define RAPIDJSON_SSE2
#endif
#endif

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "lua/call.h"
#include "lua/stack.h"
#include "lua/value.h"

namespace luab {
namespace {

constexpr int kMaxDepth = 1000;
// Encoding recurses on the C stack: a larger max_depth is held to this, which an 8 MiB stack
// takes with room to spare even in sanitizer builds (whose frames are several times larger).
constexpr lua_Integer kMaxDepthCeiling = 2000;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
char kObjectMeta;  // registry keys of the marking metatables
char kArrayMeta;

void PushNull(lua_State* L) { lua_pushlightuserdata(L, nullptr); }
bool IsNull(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == nullptr;
}

void PushMarker(lua_State* L, const char* key, const char* type) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, type);
  lua_setfield(L, -2, "__jsontype");
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// Whether the table at idx is one of the shared marking metatables.
bool IsMarker(lua_State* L, int idx) {
  bool marker = false;
  for (const char* key : {&kObjectMeta, &kArrayMeta}) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    marker = marker || lua_rawequal(L, idx < 0 ? idx - 1 : idx, -1);
    lua_pop(L, 1);
  }
  return marker;
}

enum class JsonType { None, Object, Array };

JsonType MarkOf(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return JsonType::None;
  lua_pushliteral(L, "__jsontype");
  lua_rawget(L, -2);
  JsonType type = JsonType::None;
  if (lua_type(L, -1) == LUA_TSTRING) {
    std::string_view t = lua_tostring(L, -1);
    if (t == "object") type = JsonType::Object;
    if (t == "array") type = JsonType::Array;
  }
  lua_pop(L, 2);
  return type;
}

// ---- decoding: a SAX handler building Lua values on the stack ----

// A container's elements wait on the stack above its slot and go into a table made at their
// count when it closes, so tables never rehash while they fill. Once the elements waiting in all
// open containers fill kStackBudget slots, the innermost container's go into its table at each
// value, which holds the stack to about that budget (1 MiB; Lua allows a million slots).
constexpr int kStackBudget = 1 << 16;
constexpr int kStackChunk = 64;
constexpr size_t kKeptBufferBytes = 4u << 20;

class Builder {
 public:
  // The marking metatables are at the given stack slots for the whole decode.
  Builder(lua_State* L, int object_meta, int array_meta)
      : L_(L), object_meta_(object_meta), array_meta_(array_meta), base_(lua_gettop(L)), top_(base_) {
    frames_.reserve(16);
  }

  bool Null() { return Room() && (PushNull(L_), After()); }
  bool Bool(bool b) { return Room() && (lua_pushboolean(L_, b), After()); }
  bool Int(int i) { return Room() && (lua_pushinteger(L_, i), After()); }
  bool Uint(unsigned u) { return Room() && (lua_pushinteger(L_, u), After()); }
  bool Int64(int64_t i) { return Room() && (lua_pushinteger(L_, i), After()); }
  bool Uint64(uint64_t u) {
    if (!Room()) return false;
    if (u <= static_cast<uint64_t>(INT64_MAX))
      lua_pushinteger(L_, static_cast<lua_Integer>(u));
    else
      lua_pushnumber(L_, static_cast<lua_Number>(u));
    return After();
  }
  bool Double(double d) { return Room() && (lua_pushnumber(L_, d), After()); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Room() && (lua_pushlstring(L_, s, n), After()); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (!Room()) return false;
    lua_pushlstring(L_, s, n);
    ++top_;
    return true;
  }
  bool StartObject() { return Start(false); }
  bool EndObject(rapidjson::SizeType) { return End(); }
  bool StartArray() { return Start(true); }
  bool EndArray(rapidjson::SizeType) { return End(); }

  const std::string& Error() const { return error_; }
  // Whether the failure was refusing to open a container, which the parser reports past its
  // bracket.
  bool RefusedOpen() const { return refused_open_; }

 private:
  struct Frame {
    int slot;  // the container's table, nil until its first flush
    bool array;
    bool made;
    lua_Integer next;  // arrays: index of the first element not yet in the table
  };

  // Keeps a few free slots above the top; flushing uses two of them.
  bool Room() {
    if (top_ + 4 <= limit_) return true;
    if (!lua_checkstack(L_, kStackChunk)) return Fail("out of stack");
    limit_ = top_ + kStackChunk;
    return true;
  }
  // After a value was pushed.
  bool After() {
    ++top_;
    if (top_ - base_ >= kStackBudget && !frames_.empty()) Flush(frames_.back());
    return true;
  }
  bool Start(bool array) {
    refused_open_ = true;
    if (frames_.size() >= kMaxDepth) return Fail("nested too deep");
    if (!Room()) return false;
    refused_open_ = false;
    lua_pushnil(L_);
    frames_.push_back({++top_, array, false, 1});
    return true;
  }
  bool End() {
    Flush(frames_.back());
    frames_.pop_back();
    --top_;  // the container's slot, counted again as a value of its own container
    return After();
  }
  // Moves the elements above the frame's slot into its table (made now if it is not yet).
  void Flush(Frame& f) {
    int pending = top_ - f.slot;
    if (!f.made) {
      lua_createtable(L_, f.array ? pending : 0, f.array ? 0 : pending / 2);
      lua_pushvalue(L_, f.array ? array_meta_ : object_meta_);
      lua_setmetatable(L_, -2);
      lua_replace(L_, f.slot);
      f.made = true;
    }
    if (f.array) {
      for (int k = pending; k >= 1; --k) lua_rawseti(L_, f.slot, f.next + k - 1);
      f.next += pending;
    } else {
      // In document order, so a repeated key keeps its last value.
      for (int k = f.slot + 1; k < f.slot + pending; k += 2) {
        lua_pushvalue(L_, k);
        lua_pushvalue(L_, k + 1);
        lua_rawset(L_, f.slot);
      }
      lua_settop(L_, f.slot);
    }
    top_ = f.slot;
  }
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  lua_State* L_;
  const int object_meta_;
  const int array_meta_;
  const int base_;
  int top_;  // lua_gettop, kept here
  int limit_ = 0;
  std::vector<Frame> frames_;
  std::string error_;
  bool refused_open_ = false;
};

// Decodes `text` onto the stack: the value, or nil and an error text. Returns the count pushed.
int DecodeText(lua_State* L, std::string_view text) {
  int base = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return Fail(L, "rapidjson.decode: out of stack");
  // Offsets in messages count from the start of the text as given, BOM included.
  size_t skipped = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  text.remove_prefix(skipped);
  PushMarker(L, &kObjectMeta, "object");
  PushMarker(L, &kArrayMeta, "array");
  // Parsed in place in a copy: unescaped strings (most of them) are then handed over where they
  // lie instead of being copied through the reader's buffer. One buffer per thread serves the
  // decodes; being static, it is not lost if a push runs out of memory and raises, and a very
  // large one is let go afterwards. A finalizer run by a collection during a decode may decode
  // too: that one gets a buffer of its own.
  thread_local std::string shared_copy;
  thread_local bool shared_busy = false;
  std::string own_copy;
  const bool shared = !shared_busy;
  std::string& copy = shared ? shared_copy : own_copy;
  shared_busy = true;
  copy.assign(text);
  Builder builder(L, base + 1, base + 2);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(copy.data());
  // The parser recurses per nesting level; Start refusing past kMaxDepth bounds its C stack.
  rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseInsituFlag>(
          stream, builder);
  if (shared) {
    shared_busy = false;
    if (copy.capacity() > kKeptBufferBytes) std::string().swap(copy);
  }
  if (result) {
    // Only white space may follow the value.
    size_t end = stream.Tell();
    while (end < text.size() && std::string_view(" \t\r\n").find(text[end]) != std::string_view::npos) ++end;
    if (end == text.size()) {
      lua_replace(L, base + 1);
      lua_settop(L, base + 1);
      return 1;
    }
    lua_settop(L, base);
    lua_pushnil(L);
    Push(L, "parse error at offset " + std::to_string(skipped + end) +
                ": The document root must not be followed by other values.");
    return 2;
  }
  lua_settop(L, base);
  lua_pushnil(L);
  rapidjson::ParseErrorCode code = result.Code();
  // A text that begins with a closing bracket or a separator holds no document; scripts have
  // always been told so, where this parser calls it an invalid value.
  size_t first = text.find_first_not_of(" \t\r\n");
  if (code == rapidjson::kParseErrorValueInvalid && first == result.Offset() && first < text.size() &&
      std::string_view("]},:").find(text[first]) != std::string_view::npos)
    code = rapidjson::kParseErrorDocumentEmpty;
  size_t offset = result.Offset();
  if (code == rapidjson::kParseErrorTermination && builder.RefusedOpen()) --offset;  // at the bracket
  std::string why = builder.Error().empty() ? rapidjson::GetParseError_En(code) : builder.Error();
  Push(L, "parse error at offset " + std::to_string(skipped + offset) + ": " + why);
  return 2;
}

// ---- encoding ----

struct EncodeOptions {
  bool pretty = false;
  bool sort_keys = false;
  bool empty_table_as_array = false;
  lua_Integer max_depth = kMaxDepth;  // tables nested deeper raise
};

template <class Writer>
class Encoder {
 public:
  Encoder(lua_State* L, Writer& writer, const EncodeOptions& options) : L_(L), w_(writer), options_(options) {}

  // Encodes the value at idx; on failure `error` says why.
  bool Encode(int idx, int depth) {
    idx = lua_absindex(L_, idx);
    switch (lua_type(L_, idx)) {
      case LUA_TNIL:
        return w_.Null();
      case LUA_TBOOLEAN:
        return w_.Bool(lua_toboolean(L_, idx) != 0);
      case LUA_TNUMBER:
        if (lua_isinteger(L_, idx)) return w_.Int64(lua_tointeger(L_, idx));
        {
          double d = lua_tonumber(L_, idx);
          if (!std::isfinite(d)) return Fail("NaN or infinity cannot be encoded");
          // Whole floats that an integer can hold are written as integers (1990, not 1990.0).
          if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63) return w_.Int64(static_cast<int64_t>(d));
          return w_.Double(d);
        }
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L_, idx, &n);
        return w_.String(s, static_cast<rapidjson::SizeType>(n));
      }
      case LUA_TLIGHTUSERDATA:
        if (IsNull(L_, idx)) return w_.Null();
        return Fail("userdata cannot be encoded");
      case LUA_TTABLE:
        return Table(idx, depth);
      default:
        return Fail(std::string(luaL_typename(L_, idx)) + " cannot be encoded");
    }
  }

  const std::string& Error() const { return error_; }

 private:
  bool Table(int idx, int depth) {
    if (depth >= options_.max_depth) return Fail("nested too deep");
    if (!lua_checkstack(L_, 6)) return Fail("out of stack");
    const void* id = lua_topointer(L_, idx);
    if (!visiting_.insert(id).second) return Fail("cannot encode a table that contains itself");
    bool ok = IsArray(idx) ? Array(idx, depth) : Object(idx, depth);
    visiting_.erase(id);
    return ok;
  }

  bool IsArray(int idx) {
    JsonType mark = MarkOf(L_, idx);
    if (mark != JsonType::None) return mark == JsonType::Array;
    lua_Integer count = 0, max = 0;
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      lua_pop(L_, 1);
      if (!lua_isinteger(L_, -1) || lua_tointeger(L_, -1) < 1) {
        lua_pop(L_, 1);
        return false;
      }
      max = std::max(max, lua_tointeger(L_, -1));
      ++count;
    }
    if (count == 0) return options_.empty_table_as_array;
    return count == max;
  }

  bool Array(int idx, int depth) {
    if (!w_.StartArray()) return Fail("write failed");
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L_, idx, i);
      bool ok = Encode(-1, depth + 1);
      lua_pop(L_, 1);
      if (!ok) return false;
    }
    return w_.EndArray() || Fail("write failed");
  }

  // A key as JSON text: strings as they are, integers in decimal.
  bool KeyText(int idx, std::string& out) {
    if (lua_type(L_, idx) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L_, idx, &n);
      out.assign(s, n);
      return true;
    }
    if (lua_isinteger(L_, idx)) {
      out = std::to_string(lua_tointeger(L_, idx));
      return true;
    }
    return Fail(std::string("a table key of type ") + luaL_typename(L_, idx) + " cannot be encoded");
  }

  bool Object(int idx, int depth) {
    if (!w_.StartObject()) return Fail("write failed");
    if (options_.sort_keys) {
      // Keys are collected with their registry-free copies on the stack: the table at idx keeps
      // their values alive.
      std::vector<std::pair<std::string, int>> keys;  // key text, stack slot of the key
      int base = lua_gettop(L_);
      lua_pushnil(L_);
      while (lua_next(L_, idx) != 0) {
        lua_pop(L_, 1);
        std::string text;
        if (!KeyText(-1, text)) {
          lua_settop(L_, base);
          return false;
        }
        if (!lua_checkstack(L_, 3)) {
          lua_settop(L_, base);
          return Fail("out of stack");
        }
        lua_pushvalue(L_, -1);  // keep a copy; the original drives lua_next
        keys.emplace_back(std::move(text), lua_gettop(L_) - 1);
        lua_insert(L_, -2);
      }
      std::sort(keys.begin(), keys.end());
      for (const auto& [text, slot] : keys) {
        w_.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        lua_pushvalue(L_, slot);
        lua_rawget(L_, idx);
        bool ok = Encode(-1, depth + 1);
        lua_pop(L_, 1);
        if (!ok) {
          lua_settop(L_, base);
          return false;
        }
      }
      lua_settop(L_, base);
    } else {
      lua_pushnil(L_);
      while (lua_next(L_, idx) != 0) {
        std::string text;
        if (!KeyText(-2, text)) {
          lua_pop(L_, 2);
          return false;
        }
        w_.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        bool ok = Encode(-1, depth + 1);
        lua_pop(L_, 1);
        if (!ok) {
          lua_pop(L_, 1);
          return false;
        }
      }
    }
    return w_.EndObject() || Fail("write failed");
  }

  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  lua_State* L_;
  Writer& w_;
  const EncodeOptions& options_;
  std::unordered_set<const void*> visiting_;
  std::string error_;
};

// Reads the options table at idx (absent or nil: defaults); false names what was wrong.
bool ReadOptions(lua_State* L, int idx, EncodeOptions& options, std::string& wrong) {
  if (lua_isnoneornil(L, idx)) return true;
  wrong = "table";
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  auto flag = [&](const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, idx);
    bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
  };
  options.pretty = flag("pretty");
  options.sort_keys = flag("sort_keys");
  options.empty_table_as_array = flag("empty_table_as_array");
  lua_pushliteral(L, "max_depth");
  lua_rawget(L, idx);
  bool depth_ok = true;
  if (!lua_isnil(L, -1)) {
    int exact = 0;
    lua_Integer depth = lua_tointegerx(L, -1, &exact);
    depth_ok = exact && lua_type(L, -1) == LUA_TNUMBER && depth >= 1;
    if (depth_ok) options.max_depth = std::min(depth, kMaxDepthCeiling);
  }
  lua_pop(L, 1);
  wrong = "table with a positive whole max_depth";
  return depth_ok;
}

bool EncodeValue(lua_State* L, int idx, const EncodeOptions& options, std::string& out, std::string& error) {
  rapidjson::StringBuffer buffer;
  bool ok;
  if (options.pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    Encoder encoder(L, writer, options);
    ok = encoder.Encode(idx, 0);
    error = encoder.Error();
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    Encoder encoder(L, writer, options);
    ok = encoder.Encode(idx, 0);
    error = encoder.Error();
  }
  if (ok) out.assign(buffer.GetString(), buffer.GetSize());
  return ok;
}

int Encode(lua_State* L) {
  EncodeOptions options;
  std::string wrong;
  if (!ReadOptions(L, 2, options, wrong)) return detail::ArgError(L, "rapidjson.encode", 2, wrong);
  std::string text, error;
  lua_settop(L, 1);
  if (!EncodeValue(L, 1, options, text, error)) return Fail(L, "rapidjson.encode: " + error);
  Push(L, text);
  return 1;
}

int Decode(lua_State* L) {
  std::string_view text;
  if (!Get(L, 1, text)) return detail::ArgError(L, "rapidjson.decode", 1, "string");
  return DecodeText(L, text);
}

int Load(lua_State* L) {
  std::string path;
  if (!Get(L, 1, path)) return detail::ArgError(L, "rapidjson.load", 1, "string");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lua_pushnil(L);
    Push(L, "cannot open " + path);
    return 2;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return DecodeText(L, content.str());
}

int Dump(lua_State* L) {
  std::string path;
  if (!Get(L, 2, path)) return detail::ArgError(L, "rapidjson.dump", 2, "string");
  EncodeOptions options;
  std::string wrong;
  if (!ReadOptions(L, 3, options, wrong)) return detail::ArgError(L, "rapidjson.dump", 3, wrong);
  std::string text, error;
  if (!EncodeValue(L, 1, options, text, error)) return Fail(L, "rapidjson.dump: " + error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    lua_pushnil(L);
    Push(L, "cannot write " + path);
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

int Mark(lua_State* L, const char* key, const char* type) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
  } else if (lua_type(L, 1) != LUA_TTABLE) {
    return detail::ArgError(L, std::string("rapidjson.") + type, 1, "table");
  }
  lua_settop(L, 1);
  // A table's own metatable is kept and marked. The shared marker tables are swapped, never
  // edited: re-marking one would re-mark every table that shares it.
  if (lua_getmetatable(L, 1) && !IsMarker(L, -1)) {
    lua_pushliteral(L, "__jsontype");
    lua_pushstring(L, type);
    lua_rawset(L, -3);  // raw, as it is read: no metamethod runs here
    lua_settop(L, 1);
    return 1;
  }
  lua_settop(L, 1);
  PushMarker(L, key, type);
  lua_setmetatable(L, 1);
  return 1;
}

int IsMarked(lua_State* L, JsonType want) {
  lua_pushboolean(L, MarkOf(L, 1) == want);
  return 1;
}

}  // namespace
}  // namespace luab

extern "C" int luaopen_rapidjson(lua_State* L) {
  using namespace luab;
  lua_createtable(L, 0, 10);
  const struct {
    const char* name;
    Native fn;
  } functions[] = {
      {"encode", Encode},
      {"decode", Decode},
      {"load", Load},
      {"dump", Dump},
      {"object", [](lua_State* L) { return Mark(L, &kObjectMeta, "object"); }},
      {"array", [](lua_State* L) { return Mark(L, &kArrayMeta, "array"); }},
      {"isobject", [](lua_State* L) { return IsMarked(L, JsonType::Object); }},
      {"isarray", [](lua_State* L) { return IsMarked(L, JsonType::Array); }},
  };
  for (const auto& f : functions) {
    PushNative(L, std::string("rapidjson.") + f.name, f.fn);
    lua_setfield(L, -2, f.name);
  }
  PushNull(L);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "conch");
  lua_setfield(L, -2, "_NAME");
  return 1;
}
