// Decoding a 1 MiB JSON document into Lua tables: the scripts' `rapidjson` module against
// lua-cjson (Debian's lua-cjson, loaded at run time; its pair is skipped when it is missing).
// Both run in the same runtime on the same text; the ratio of their times is the figure.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "lua/rapidjson_module.h"
#include "lua/runtime.h"

namespace {

// Records like a game's configuration tables: ids, names, numbers, flags, short lists, a nested
// object and some text with escapes.
std::string MakeRecords() {
  std::string doc = "[";
  for (int i = 0; doc.size() < (1u << 20); ++i) {
    if (i > 0) doc += ",";
    std::string n = std::to_string(i);
    doc += "{\"id\":" + n + ",\"name\":\"item_" + n + "\",\"type\":\"" + (i % 3 ? "weapon" : "armor") +
           "\",\"level\":" + std::to_string(i % 60) + ",\"price\":" + std::to_string(i % 997) + ".25" +
           ",\"stackable\":" + (i % 2 ? "true" : "false") + ",\"icon\":null" +
           ",\"tags\":[\"rare\",\"fire\"," + std::to_string(i % 7) + "]" +
           ",\"stats\":{\"atk\":" + std::to_string(100 + i % 50) + ",\"def\":35,\"spd\":1.5,\"crit\":-0.125}" +
           ",\"desc\":\"A sturdy \\\"blade\\\" forged in the north.\\nLevel " + n + " \\u00e9\"}";
  }
  return doc + "]";
}

// A string table: an object of text keys to plain text values (localisation files).
std::string MakeStrings() {
  std::string doc = "{";
  for (int i = 0; doc.size() < (1u << 20); ++i) {
    if (i > 0) doc += ",";
    std::string n = std::to_string(i);
    doc += "\"ui_label_" + n + "\":\"The quick brown fox jumps over the lazy dog, entry " + n + "\"";
  }
  return doc + "}";
}

// Map data: a long array of short arrays of integers.
std::string MakeNumbers() {
  std::string doc = "[";
  for (int i = 0; doc.size() < (1u << 20); ++i) {
    if (i > 0) doc += ",";
    doc += "[" + std::to_string(i) + "," + std::to_string(i % 1000) + "," + std::to_string(-(i % 77)) + "," +
           std::to_string(i * 7 % 100000) + "]";
  }
  return doc + "]";
}

using OpenFn = int (*)(lua_State*);

OpenFn FindCjson() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/lua/5.4/cjson.so", "liblua5.4-cjson.so.0"}) {
    if (void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL))
      if (void* open = dlsym(lib, "luaopen_cjson")) return reinterpret_cast<OpenFn>(open);
  }
  return nullptr;
}

// A runtime with `json` (rapidjson) and, when present, `cjson`, and the documents as globals.
struct Fixture {
  luab::Runtime runtime;
  bool has_cjson = false;
  Fixture() {
    lua_State* L = runtime.State();
    runtime.RegisterBuiltin("rapidjson", luaopen_rapidjson);
    if (OpenFn open = FindCjson()) {
      runtime.RegisterBuiltin("cjson", open);
      has_cjson = true;
    }
    for (auto [name, doc] : {std::pair{"records", MakeRecords()}, {"strings", MakeStrings()},
                             {"numbers", MakeNumbers()}}) {
      lua_pushlstring(L, doc.data(), doc.size());
      lua_setglobal(L, name);
    }
    (void)runtime.DoString("json = require('rapidjson')");
    if (has_cjson) (void)runtime.DoString("cjson = require('cjson')");
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Decode(benchmark::State& state, const char* module, const char* doc) {
  Fixture& f = Shared();
  lua_State* L = f.runtime.State();
  if (std::string(module) == "cjson" && !f.has_cjson) {
    state.SkipWithError("lua-cjson is not installed (apt-get install lua-cjson); no reference");
    return;
  }
  f.runtime.FullGc();
  lua_getglobal(L, module);
  lua_getfield(L, -1, "decode");
  lua_getglobal(L, doc);
  size_t bytes = lua_rawlen(L, -1);
  for (auto _ : state) {
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    if (lua_type(L, -1) != LUA_TTABLE) state.SkipWithError("decode failed");
    lua_pop(L, 1);
  }
  lua_pop(L, 3);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_JsonDecodeRapidjson(benchmark::State& state, const char* doc) { Decode(state, "json", doc); }
void BM_JsonDecodeCjson(benchmark::State& state, const char* doc) { Decode(state, "cjson", doc); }
BENCHMARK_CAPTURE(BM_JsonDecodeRapidjson, records, "records")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonDecodeCjson, records, "records")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonDecodeRapidjson, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonDecodeCjson, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonDecodeRapidjson, numbers, "numbers")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonDecodeCjson, numbers, "numbers")->Unit(benchmark::kMillisecond);

}  // namespace
