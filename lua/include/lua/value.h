#pragma once
// Conversion between C++ values and Lua values, without raising.
//
//   Push(L, value)            pushes one Lua value (allocation failure aside, never raises)
//   Get(L, idx, out) -> bool  converts the value at `idx`; false when it has another type
//
// What crosses, and how:
//   integers (8..64 bit)     Lua integers; a float with an exact integer value is accepted, a
//                            value out of the C++ type's range is refused
//   float, double            Lua numbers
//   bool                     booleans (nil reads as false)
//   std::string              strings (numbers are accepted and formatted); byte arrays cross as
//                            strings too (std::vector<uint8_t>)
//   std::string_view         strings only; valid while the value stays on the stack (arguments)
//   enums                    integers of their underlying type
//   std::vector<T>           1-based sequence tables (lua_rawlen elements)
//   std::optional<T>         nil for nullopt
//   std::map<K, V>           tables read with lua_next (every key and value must convert);
//   std::unordered_map<K, V> pushed as tables
//   std::tuple<A...>         results only: a function returning one gives Lua that many values
//   std::function<R(A...)>   Lua functions (see LuaCallback); nil for an empty function
//   engine objects           T*, T&, engine::Ref<T>: userdata holding a weak handle; a destroyed
//                            object stays a valid Lua value and reads as null
//   other exposed classes    by value or std::shared_ptr<T>: userdata owning the object (shared);
//                            T* and T& arguments point into the userdata's object for the call
//
// A type of one's own crosses once Traits<T> is specialized with Push, Get and Name.

#include <lua.hpp>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "lua/reference.h"
#include "lua/stack.h"

namespace luab {

template <class T>
struct Traits;

template <class T>
void Push(lua_State* L, T&& value) {
  Traits<std::decay_t<T>>::Push(L, value);
}

template <class T>
bool Get(lua_State* L, int idx, T& out) {
  return Traits<T>::Get(L, idx, out);
}

template <class T>
std::string TypeName(lua_State* L) {
  return Traits<std::decay_t<T>>::Name(L);
}

namespace detail {

template <class T>
inline constexpr bool kIsEngineObject = std::is_base_of_v<engine::Object, T>;

// Types with a Traits of their own below; every other class type is an exposed class.
template <class T>
struct IsBuiltin : std::false_type {};
template <>
struct IsBuiltin<std::string> : std::true_type {};
template <>
struct IsBuiltin<std::string_view> : std::true_type {};
template <class T, class A>
struct IsBuiltin<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsBuiltin<std::optional<T>> : std::true_type {};
template <class S>
struct IsBuiltin<std::function<S>> : std::true_type {};
template <class T>
struct IsBuiltin<engine::Ref<T>> : std::true_type {};
template <class T>
struct IsBuiltin<std::shared_ptr<T>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsBuiltin<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsBuiltin<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class... A>
struct IsBuiltin<std::tuple<A...>> : std::true_type {};

// Implemented by the class registry (lua/classes.cpp).
void PushEngineObject(lua_State* L, engine::Object* object, std::type_index static_type);
void PushPlainObject(lua_State* L, std::shared_ptr<void> object, std::type_index type);
// nil/none: true with null. An engine handle: true with its object, null once destroyed.
bool ToEngineObject(lua_State* L, int idx, engine::Object** out);
// nil/none: true with null. A handle of an exposed plain class that is or derives from `type`:
// true with the object cast to `type` (and its owner in `keep` when asked).
bool ToPlainObject(lua_State* L, int idx, std::type_index type, void** out, std::shared_ptr<void>* keep);
// The exposed path of a class ("shell.NetworkManager"), or "object".
std::string ClassName(lua_State* L, std::type_index type);
std::string ValueTypeName(lua_State* L, int idx);
// nil, a destroyed engine object or a collected handle.
bool IsNullValue(lua_State* L, int idx);

}  // namespace detail

template <class T>
concept ExposedClass = std::is_class_v<T> && !detail::IsBuiltin<T>::value;

// Integers.
template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Traits<T> {
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static bool Get(lua_State* L, int idx, T& out) {
    int is_num = 0;  // set for numbers and numeric strings only
    lua_Integer v = lua_tointegerx(L, idx, &is_num);
    if (!is_num) return false;
    if constexpr (sizeof(T) < sizeof(lua_Integer) || std::is_unsigned_v<T>) {
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0) return false;
        if constexpr (sizeof(T) < sizeof(lua_Integer))
          if (static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return false;
      } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
      }
    }
    out = static_cast<T>(v);
    return true;
  }
  static std::string Name(lua_State*) {
    return (std::is_unsigned_v<T> ? "uint" : "int") + std::to_string(sizeof(T) * 8);
  }
};

template <class T>
  requires std::floating_point<T>
struct Traits<T> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static bool Get(lua_State* L, int idx, T& out) {
    int is_num = 0;  // set for numbers and numeric strings only
    lua_Number v = lua_tonumberx(L, idx, &is_num);
    if (!is_num) return false;
    out = static_cast<T>(v);
    return true;
  }
  static std::string Name(lua_State*) { return sizeof(T) == 4 ? "float" : "double"; }
};

template <>
struct Traits<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static bool Get(lua_State* L, int idx, bool& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) {
      out = false;
      return true;
    }
    if (t != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, idx) != 0;
    return true;
  }
  static std::string Name(lua_State*) { return "bool"; }
};

template <class T>
  requires std::is_enum_v<T>
struct Traits<T> {
  using U = std::underlying_type_t<T>;
  static void Push(lua_State* L, T v) { Traits<U>::Push(L, static_cast<U>(v)); }
  static bool Get(lua_State* L, int idx, T& out) {
    U u{};
    if (!Traits<U>::Get(L, idx, u)) return false;
    out = static_cast<T>(u);
    return true;
  }
  static std::string Name(lua_State* L) { return Traits<U>::Name(L); }
};

template <>
struct Traits<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Get(lua_State* L, int idx, std::string& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      out.assign(s, n);
      return true;
    }
    if (t != LUA_TNUMBER) return false;
    // Format a copy: lua_tolstring would turn the argument itself into a string.
    lua_pushvalue(L, idx);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    out.assign(s, n);
    lua_pop(L, 1);
    return true;
  }
  static std::string Name(lua_State*) { return "string"; }
};

template <>
struct Traits<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Get(lua_State* L, int idx, std::string_view& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    out = std::string_view(s, n);
    return true;
  }
  static std::string Name(lua_State*) { return "string"; }
};

template <>
struct Traits<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static std::string Name(lua_State*) { return "string"; }
};
template <>
struct Traits<char*> : Traits<const char*> {};

// Byte arrays cross as strings.
template <>
struct Traits<std::vector<uint8_t>> {
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static bool Get(lua_State* L, int idx, std::vector<uint8_t>& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    out.assign(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    return true;
  }
  static std::string Name(lua_State*) { return "bytes"; }
};

template <class T, class A>
struct Traits<std::vector<T, A>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      if constexpr (std::is_same_v<T, bool>)
        luab::Push(L, static_cast<bool>(v[i]));
      else
        luab::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static bool Get(lua_State* L, int idx, std::vector<T, A>& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    idx = lua_absindex(L, idx);
    lua_Unsigned n = lua_rawlen(L, idx);
    std::vector<T, A> result;
    result.reserve(static_cast<size_t>(std::min<lua_Unsigned>(n, 4096)));  // a border says little about size
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
      T element{};
      bool ok = Traits<T>::Get(L, -1, element);
      lua_pop(L, 1);
      if (!ok) return false;
      result.push_back(std::move(element));
    }
    out = std::move(result);
    return true;
  }
  static std::string Name(lua_State* L) { return "list<" + Traits<T>::Name(L) + ">"; }
};

template <class T>
struct Traits<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      luab::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static bool Get(lua_State* L, int idx, std::optional<T>& out) {
    if (lua_isnoneornil(L, idx)) {
      out.reset();
      return true;
    }
    T value{};
    if (!Traits<T>::Get(L, idx, value)) return false;
    out = std::move(value);
    return true;
  }
  static std::string Name(lua_State* L) { return Traits<T>::Name(L) + "?"; }
};

// Engine objects by weak handle.
template <class T>
  requires detail::kIsEngineObject<T>
struct Traits<engine::Ref<T>> {
  static void Push(lua_State* L, const engine::Ref<T>& v) {
    detail::PushEngineObject(L, v.Get(), std::type_index(typeid(T)));
  }
  static bool Get(lua_State* L, int idx, engine::Ref<T>& out) {
    engine::Object* object = nullptr;
    if (!detail::ToEngineObject(L, idx, &object)) return false;
    if (object == nullptr) {
      out = nullptr;
      return true;
    }
    T* t = dynamic_cast<T*>(object);
    if (t == nullptr) return false;
    out = engine::Ref<T>(t);
    return true;
  }
  static std::string Name(lua_State* L) { return detail::ClassName(L, std::type_index(typeid(T))); }
};

template <ExposedClass T>
struct Traits<T*> {
  static void Push(lua_State* L, T* v) {
    static_assert(detail::kIsEngineObject<T>, "plain objects cross by value or shared_ptr, never by raw pointer");
    detail::PushEngineObject(L, const_cast<std::remove_const_t<T>*>(v), std::type_index(typeid(T)));
  }
  static bool Get(lua_State* L, int idx, T*& out) {
    if constexpr (detail::kIsEngineObject<T>) {
      engine::Object* object = nullptr;
      if (!detail::ToEngineObject(L, idx, &object)) return false;
      out = object ? dynamic_cast<T*>(object) : nullptr;
      return object == nullptr || out != nullptr;
    } else {
      void* p = nullptr;
      if (!detail::ToPlainObject(L, idx, std::type_index(typeid(std::remove_const_t<T>)), &p, nullptr))
        return false;
      out = static_cast<T*>(p);
      return true;
    }
  }
  static std::string Name(lua_State* L) {
    return detail::ClassName(L, std::type_index(typeid(std::remove_const_t<T>)));
  }
};

template <ExposedClass T>
struct Traits<std::shared_ptr<T>> {
  static_assert(!detail::kIsEngineObject<T>, "engine objects cross as engine::Ref");
  static void Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v) {
      lua_pushnil(L);
      return;
    }
    detail::PushPlainObject(L, std::const_pointer_cast<std::remove_const_t<T>>(v),
                            std::type_index(typeid(std::remove_const_t<T>)));
  }
  static bool Get(lua_State* L, int idx, std::shared_ptr<T>& out) {
    void* p = nullptr;
    std::shared_ptr<void> keep;
    if (!detail::ToPlainObject(L, idx, std::type_index(typeid(std::remove_const_t<T>)), &p, &keep)) return false;
    out = p ? std::shared_ptr<T>(keep, static_cast<T*>(p)) : nullptr;
    return true;
  }
  static std::string Name(lua_State* L) {
    return detail::ClassName(L, std::type_index(typeid(std::remove_const_t<T>)));
  }
};

// Exposed classes by value: engine objects push a handle to the object referred to; plain objects
// push an owned copy.
template <ExposedClass T>
struct Traits<T> {
  static void Push(lua_State* L, const T& v) {
    if constexpr (detail::kIsEngineObject<T>) {
      detail::PushEngineObject(L, const_cast<T*>(&v), std::type_index(typeid(T)));
    } else {
      detail::PushPlainObject(L, std::make_shared<T>(v), std::type_index(typeid(T)));
    }
  }
  static void Push(lua_State* L, T&& v)
    requires(!detail::kIsEngineObject<T>)
  {
    detail::PushPlainObject(L, std::make_shared<T>(std::move(v)), std::type_index(typeid(T)));
  }
  static bool Get(lua_State* L, int idx, T& out) {
    static_assert(!detail::kIsEngineObject<T>, "engine objects are not copied: take T*, T& or engine::Ref<T>");
    void* p = nullptr;
    if (!detail::ToPlainObject(L, idx, std::type_index(typeid(T)), &p, nullptr) || p == nullptr) return false;
    out = *static_cast<T*>(p);
    return true;
  }
  static std::string Name(lua_State* L) { return detail::ClassName(L, std::type_index(typeid(T))); }
};

// A Lua function held as a C++ callback. Calls run through a protected call on the runtime's
// thread; a script error is written to the log with its traceback and the call returns R{}.
// After the runtime is disposed a call does nothing and returns R{}.
template <class Sig>
class LuaCallback;

template <class R, class... A>
class LuaCallback<R(A...)> {
 public:
  explicit LuaCallback(std::shared_ptr<Reference> function) : function_(std::move(function)) {}

  R operator()(A... args) const {
    lua_State* L = function_->CallState();
    if (L == nullptr) return R();
    StackGuard guard(L);
    int base = lua_gettop(L);
    if (!function_->Push(L)) return R();
    (luab::Push(L, args), ...);
    constexpr int kResults = std::is_void_v<R> ? 0 : 1;
    Status status = ProtectedCall(L, static_cast<int>(sizeof...(A)), kResults);
    if (!status.Ok()) {
      LogScriptError("callback", status.Message());
      return R();
    }
    if constexpr (std::is_void_v<R>) {
      lua_settop(L, base);
    } else {
      std::decay_t<R> result{};
      if (!Traits<std::decay_t<R>>::Get(L, -1, result))
        LogScriptError("callback", "result is a " + detail::ValueTypeName(L, -1) + ", expected " +
                                       Traits<std::decay_t<R>>::Name(L));
      lua_settop(L, base);
      return result;
    }
  }

  const std::shared_ptr<Reference>& Function() const { return function_; }

 private:
  std::shared_ptr<Reference> function_;
};

template <class R, class... A>
struct Traits<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static void Push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    if (auto* callback = f.template target<LuaCallback<R(A...)>>()) {
      if (callback->Function()->Push(L)) return;
      lua_pushnil(L);
      return;
    }
    PushNative(L, "function", [f](lua_State* L) -> int {
      std::tuple<std::decay_t<A>...> args;
      bool ok = GetAll(L, args, std::index_sequence_for<A...>{});
      if (!ok) return Fail(L, "bad arguments to a C++ callback");
      if constexpr (std::is_void_v<R>) {
        std::apply(f, std::move(args));
        return 0;
      } else {
        luab::Push(L, std::apply(f, std::move(args)));
        return 1;
      }
    });
  }
  static bool Get(lua_State* L, int idx, F& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) {
      out = nullptr;
      return true;
    }
    if (t != LUA_TFUNCTION) return false;
    out = LuaCallback<R(A...)>(Reference::Make(L, idx));
    return true;
  }
  static std::string Name(lua_State*) { return "function"; }

 private:
  template <size_t... I>
  static bool GetAll([[maybe_unused]] lua_State* L, std::tuple<std::decay_t<A>...>& args, std::index_sequence<I...>) {
    return (Traits<std::decay_t<A>>::Get(L, static_cast<int>(I) + 1, std::get<I>(args)) && ...);
  }
};

// Tables as maps. Reading walks the table with lua_next (raw); a key or value that does not
// convert fails the whole read.
template <class M>
struct MapTraits {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static void Push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      luab::Push(L, k);
      luab::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static bool Get(lua_State* L, int idx, M& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    idx = lua_absindex(L, idx);
    M result;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
      // Keys are converted from a copy: lua_next needs the key itself unchanged.
      lua_pushvalue(L, -2);
      K key{};
      V value{};
      bool ok = Traits<K>::Get(L, -1, key) && Traits<V>::Get(L, -2, value);
      lua_pop(L, 2);
      if (!ok) {
        lua_pop(L, 1);
        return false;
      }
      result.insert_or_assign(std::move(key), std::move(value));
    }
    out = std::move(result);
    return true;
  }
  static std::string Name(lua_State* L) { return "map<" + Traits<K>::Name(L) + ", " + Traits<V>::Name(L) + ">"; }
};
template <class K, class V, class C, class A>
struct Traits<std::map<K, V, C, A>> : MapTraits<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Traits<std::unordered_map<K, V, H, E, A>> : MapTraits<std::unordered_map<K, V, H, E, A>> {};

// Several results, pushed in order.
template <class... A>
struct Traits<std::tuple<A...>> {
  static void Push(lua_State* L, const std::tuple<A...>& v) {
    std::apply([L](const auto&... e) { (luab::Push(L, e), ...); }, v);
  }
  static std::string Name(lua_State* L) {
    std::string names;
    ((names += (names.empty() ? "" : ", ") + Traits<std::decay_t<A>>::Name(L)), ...);
    return names;
  }
};

// How many Lua values a result of type T pushes.
template <class T>
inline constexpr int kResultCount = 1;
template <class... A>
inline constexpr int kResultCount<std::tuple<A...>> = static_cast<int>(sizeof...(A));

// Whether the value at `idx` suits a T parameter when choosing between overloads. Stricter than
// Get, which converts leniently once a function is chosen: a string parameter takes no number,
// a number parameter no numeric string, a bool parameter no nil, and list elements and optional
// values are held to the same rules.
template <class T>
struct Strict {
  static bool Accepts(lua_State* L, int idx) {
    T value{};
    return Traits<T>::Get(L, idx, value);
  }
};
template <class T>
bool Accepts(lua_State* L, int idx) {
  return Strict<T>::Accepts(L, idx);
}
template <>
struct Strict<std::string> {
  static bool Accepts(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};
template <>
struct Strict<bool> {
  static bool Accepts(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
};
template <class T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>)
struct Strict<T> {
  static bool Accepts(lua_State* L, int idx) {
    T value{};
    return lua_type(L, idx) == LUA_TNUMBER && Traits<T>::Get(L, idx, value);
  }
};
template <class T>
struct Strict<std::optional<T>> {
  static bool Accepts(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || luab::Accepts<T>(L, idx); }
};
template <class T, class A>
  requires(!std::is_same_v<T, uint8_t>)
struct Strict<std::vector<T, A>> {
  static bool Accepts(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    idx = lua_absindex(L, idx);
    lua_Unsigned n = lua_rawlen(L, idx);
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
      bool ok = luab::Accepts<T>(L, -1);
      lua_pop(L, 1);
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace luab
