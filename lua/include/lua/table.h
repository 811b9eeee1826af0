#pragma once
// Script values that a native keeps and uses later: a Lua table to fill, and a Lua function
// called with whichever arguments the moment has.
//
//   void RegisterChild(Node* node, std::string child, luab::LuaTable tb) { tb.RawSet("btnOk", found); }
//
// Both hold a registry reference (reference.h); nil converts to an empty one. LuaTable writes with
// raw sets only, so a script table's __newindex never runs inside the native (it could raise,
// which must not happen while C++ frames are live). Frame-loop thread; after the runtime is
// disposed every use does nothing.

#include <lua.hpp>

#include <memory>
#include <string_view>
#include <utility>

#include "lua/reference.h"
#include "lua/value.h"

namespace luab {

class LuaTable {
 public:
  LuaTable() = default;
  explicit LuaTable(std::shared_ptr<Reference> table) : table_(std::move(table)) {}

  bool Empty() const { return table_ == nullptr; }
  const std::shared_ptr<Reference>& Ref() const { return table_; }

  // table[key] = value without metamethods; false when there is no table or runtime.
  template <class V>
  bool RawSet(std::string_view key, const V& value) const {
    lua_State* L = table_ ? table_->CallState() : nullptr;
    if (L == nullptr) return false;
    StackGuard guard(L);
    if (!table_->Push(L)) return false;
    lua_pushlstring(L, key.data(), key.size());
    luab::Push(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return true;
  }

 private:
  std::shared_ptr<Reference> table_;
};

class LuaFunction {
 public:
  LuaFunction() = default;
  explicit LuaFunction(std::shared_ptr<Reference> function) : function_(std::move(function)) {}

  bool Empty() const { return function_ == nullptr; }
  // The same function as a callback of a given shape (value.h's LuaCallback); empty when none.
  template <class Sig>
  std::function<Sig> As() const {
    if (!function_) return nullptr;
    return LuaCallback<Sig>(function_);
  }

 private:
  std::shared_ptr<Reference> function_;
};

namespace detail {
template <>
struct IsBuiltin<LuaTable> : std::true_type {};
template <>
struct IsBuiltin<LuaFunction> : std::true_type {};
}  // namespace detail

template <>
struct Traits<LuaTable> {
  static void Push(lua_State* L, const LuaTable& v) {
    if (!v.Ref() || !v.Ref()->Push(L)) lua_pushnil(L);
  }
  static bool Get(lua_State* L, int idx, LuaTable& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) {
      out = LuaTable();
      return true;
    }
    if (t != LUA_TTABLE) return false;
    out = LuaTable(Reference::Make(L, idx));
    return true;
  }
  static std::string Name(lua_State*) { return "table"; }
};

template <>
struct Traits<LuaFunction> {
  static bool Get(lua_State* L, int idx, LuaFunction& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) {
      out = LuaFunction();
      return true;
    }
    if (t != LUA_TFUNCTION) return false;
    out = LuaFunction(Reference::Make(L, idx));
    return true;
  }
  static std::string Name(lua_State*) { return "function"; }
};

}  // namespace luab
