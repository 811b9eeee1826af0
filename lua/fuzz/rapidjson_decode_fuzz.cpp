// rapidjson.decode on arbitrary bytes, and encode of whatever it gave: never a crash, never a
// raise out of decode (bad JSON is nil plus a message).

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "lua/rapidjson_module.h"
#include "lua/runtime.h"

namespace {

luab::Runtime& Shared() {
  static luab::Runtime* runtime = [] {
    auto* r = new luab::Runtime();
    r->RegisterBuiltin("rapidjson", luaopen_rapidjson);
    if (!r->DoString("json = require 'rapidjson'\n"
                     "function probe(s)\n"
                     "  local v, err = json.decode(s)\n"
                     "  if v == nil and err == nil then error('decode gave nothing') end\n"
                     "  if err == nil then pcall(json.encode, v) pcall(json.encode, v, {sort_keys = true, pretty = true}) end\n"
                     "end",
                     "fuzz")
             .Ok())
      std::abort();
    return r;
  }();
  return *runtime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = Shared().State();
  lua_getglobal(L, "probe");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();  // decode must not raise for any text
  if (lua_gettop(L) != 0) std::abort();
  static int runs = 0;
  if (++runs % 256 == 0) Shared().FullGc();
  return 0;
}
