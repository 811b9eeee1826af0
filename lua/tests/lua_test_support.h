#pragma once
// A runtime for tests, with helpers that run Lua and read globals.

#include <gtest/gtest.h>

#include <string>

#include "lua/runtime.h"

namespace luab::testing {

// Runs `code`; the test fails with the Lua error (and its traceback) when it raises.
inline void RunLua(Runtime& runtime, const std::string& code) {
  Status status = runtime.DoString(code, "=test");
  ASSERT_TRUE(status.Ok()) << status.Message() << "\n--- in ---\n" << code;
}

// tostring(global `name`).
inline std::string LuaGlobal(Runtime& runtime, const char* name) {
  lua_State* L = runtime.State();
  lua_getglobal(L, name);
  size_t size = 0;
  const char* s = luaL_tolstring(L, -1, &size);
  std::string text(s, size);
  lua_pop(L, 2);
  return text;
}

}  // namespace luab::testing
