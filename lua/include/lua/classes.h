#pragma once
// Class exposure: the tables scripts see under `engine` and `shell`, built by binding functions.
//
//   void BindNetwork(luab::Binder& b) {
//     b.Class<shell::NetworkManager, engine::Component>("shell.NetworkManager")
//         .Method("sendSocket", &shell::NetworkManager::sendSocket)    // nm:sendSocket(1, {0,0,0,0}, "hi")
//         .Static("Instance", &shell::NetworkManager::Instance)        // shell.NetworkManager.Instance()
//         .Field("m_timeout", &shell::NetworkManager::m_timeout)       // nm.m_timeout = 5
//         .Property("connected", &shell::NetworkManager::IsConnected); // read-only
//     b.Class<shell::Ver>("shell.Ver").Constructor<>();                 // shell.Ver.new()
//     b.Static("shell.FileUtil").Static("ReadText", &shell::FileUtil::ReadText);
//   }
//
// One metatable per class; an instance looks a member up in its own class, then in its base
// class, and so on (a JButton finds the button's and the component's members). Static members
// live in the class table; static properties and fields are reached through its metatable.
// Members of the same name added twice become overloads, tried in the order added (the first
// whose parameters accept the arguments runs). Declaring a class path again adds to it.
//
// Engine objects (classes derived from engine::Object) are held weakly; a component class that
// can be default-constructed can be added with node:AddComponent(shell.X). Every other class is
// a plain class whose objects are owned by their Lua userdata.

#include <lua.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/node.h"
#include "lua/call.h"
#include "lua/exposure.h"
#include "lua/stack.h"
#include "lua/value.h"

namespace luab {

namespace detail {

struct Property {
  std::string type;             // the getter's result type, as TypeName gives it
  std::optional<Function> get;  // called with the object at 1 (instance) or nothing (static)
  std::optional<Function> set;  // called with the object at 1 and the value at 2, or the value at 1
};

struct ClassInfo {
  std::string path;  // "shell.omvek.XXTEA"
  std::string name;  // "XXTEA"
  std::optional<std::type_index> type;  // none for tables of static functions only
  std::optional<std::type_index> base_type;
  ClassInfo* base = nullptr;
  bool engine_object = false;
  bool published = true;
  bool (*is_instance)(engine::Object*) = nullptr;
  void* (*to_base)(void*) = nullptr;  // plain classes: pointer to this class -> pointer to base
  engine::Component* (*add_component)(engine::Node&) = nullptr;
  // Node-stable maps: closures keep pointers to these Functions.
  std::map<std::string, Function, std::less<>> methods;
  std::map<std::string, Function, std::less<>> statics;
  std::map<std::string, Property, std::less<>> properties;
  std::map<std::string, Property, std::less<>> static_properties;
  int methods_ref = LUA_NOREF;  // registry: table of method closures
  int metatable_ref = LUA_NOREF;
  int class_table_ref = LUA_NOREF;
};

// The classes of one runtime. Owned by the runtime; outlives its lua_State.
class Registry {
 public:
  Registry(lua_State* L, ExposureConfig config);
  ~Registry();

  lua_State* State() const { return L_; }
  const ExposureConfig& Config() const { return config_; }

  ClassInfo& Declare(std::string_view path, std::optional<std::type_index> type,
                     std::optional<std::type_index> base_type);
  bool Blocked(const ClassInfo& c, std::string_view member, const std::vector<std::string>* parameter_types) const;
  void AddMethod(ClassInfo& c, std::string_view name, Function::Candidate candidate);
  void AddStatic(ClassInfo& c, std::string_view name, Function::Candidate candidate);
  void AddProperty(ClassInfo& c, std::string_view name, bool is_static, Function::Candidate get,
                   std::optional<Function::Candidate> set);
  // Resolves base classes declared before their bases were and sets up member lookup.
  void Finish();

  ClassInfo* Find(std::type_index type) const;
  ClassInfo* FindPath(std::string_view path) const;
  // The class whose class table is the value at idx, or null.
  ClassInfo* FindClassTable(lua_State* L, int idx) const;
  const std::deque<std::unique_ptr<ClassInfo>>& Classes() const { return classes_; }

 private:
  void Publish(ClassInfo& c);
  // Points every class's instance lookup at its methods (see classes.cpp); run again when a
  // class changes after Finish.
  void Link();

  lua_State* const L_;
  const ExposureConfig config_;
  std::deque<std::unique_ptr<ClassInfo>> classes_;
  std::unordered_map<std::type_index, ClassInfo*> by_type_;
  std::map<std::string, ClassInfo*, std::less<>> by_path_;
  std::unordered_map<const void*, ClassInfo*> by_table_;
  bool linked_ = false;
};

Registry& GetRegistry(lua_State* L);

template <class T, class R, class C, class... A>
auto WrapMember(R (C::*f)(A...)) {
  return [f](T& self, A... a) -> R { return (self.*f)(static_cast<A&&>(a)...); };
}
template <class T, class R, class C, class... A>
auto WrapMember(R (C::*f)(A...) const) {
  return [f](T& self, A... a) -> R { return (self.*f)(static_cast<A&&>(a)...); };
}
template <class T, class F>
auto AsMethod(F f) {
  if constexpr (std::is_member_function_pointer_v<F>)
    return WrapMember<T>(f);
  else
    return f;
}

}  // namespace detail

// Adds members to one class. T is void for a table of static functions.
template <class T>
class ClassBuilder {
 public:
  ClassBuilder(detail::Registry& registry, detail::ClassInfo& info) : registry_(registry), info_(info) {}

  // Instance method: a member function pointer, or a callable taking T& first.
  template <class F>
  ClassBuilder& Method(std::string_view name, F f) {
    static_assert(!std::is_void_v<T>, "static tables have no methods");
    auto candidate = MakeCandidate<T>(registry_.State(), Path(name), detail::AsMethod<T>(std::move(f)));
    if (!registry_.Blocked(info_, name, &candidate.parameter_types))
      registry_.AddMethod(info_, name, std::move(candidate));
    return *this;
  }
  // Static function: a function pointer or callable.
  template <class F>
  ClassBuilder& Static(std::string_view name, F f) {
    auto candidate = MakeCandidate<void>(registry_.State(), Path(name), std::move(f));
    if (!registry_.Blocked(info_, name, &candidate.parameter_types))
      registry_.AddStatic(info_, name, std::move(candidate));
    return *this;
  }
  // Hand-written natives (arguments from index 1; for methods the object is at 1).
  ClassBuilder& NativeMethod(std::string_view name, Native fn) {
    if (!registry_.Blocked(info_, name, nullptr)) registry_.AddMethod(info_, name, {std::move(fn), {}, {}});
    return *this;
  }
  ClassBuilder& NativeStatic(std::string_view name, Native fn) {
    if (!registry_.Blocked(info_, name, nullptr)) registry_.AddStatic(info_, name, {std::move(fn), {}, {}});
    return *this;
  }

  // Read-write data member.
  template <class M, class U = T>
  ClassBuilder& Field(std::string_view name, M U::*member) {
    return Property(
        name, [member](U& self) -> const M& { return self.*member; },
        [member](U& self, M value) { self.*member = std::move(value); });
  }
  // A getter (member function or callable taking T&) and an optional setter (member function or
  // callable taking T& and the value).
  template <class G, class S = std::nullptr_t>
  ClassBuilder& Property(std::string_view name, G get, S set = nullptr) {
    if (registry_.Blocked(info_, name, nullptr)) return *this;
    std::optional<Function::Candidate> setter;
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      setter = MakeCandidate<T>(registry_.State(), Path(name), detail::AsMethod<T>(std::move(set)));
    registry_.AddProperty(info_, name, false,
                          MakeCandidate<T>(registry_.State(), Path(name), detail::AsMethod<T>(std::move(get))),
                          std::move(setter));
    return *this;
  }
  template <class V>
  ClassBuilder& StaticField(std::string_view name, V* variable) {
    return StaticProperty(
        name, [variable]() -> const V& { return *variable; }, [variable](V value) { *variable = std::move(value); });
  }
  template <class G, class S = std::nullptr_t>
  ClassBuilder& StaticProperty(std::string_view name, G get, S set = nullptr) {
    if (registry_.Blocked(info_, name, nullptr)) return *this;
    std::optional<Function::Candidate> setter;
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      setter = MakeCandidate<void>(registry_.State(), Path(name), std::move(set));
    registry_.AddProperty(info_, name, true, MakeCandidate<void>(registry_.State(), Path(name), std::move(get)),
                          std::move(setter));
    return *this;
  }
  // `new(args...)` for plain classes: the new object is owned by its userdata.
  template <class... A>
  ClassBuilder& Constructor() {
    static_assert(!detail::kIsEngineObject<T>, "engine objects are made by the engine (engine.Node.new, AddComponent)");
    return Static("new", [](A... a) {
      if constexpr (std::is_constructible_v<T, A...>)
        return std::make_shared<T>(static_cast<A&&>(a)...);
      else
        return std::make_shared<T>(T{static_cast<A&&>(a)...});  // aggregates
    });
  }

  const detail::ClassInfo& Info() const { return info_; }

 private:
  std::string Path(std::string_view member) const { return info_.name + "." + std::string(member); }
  detail::Registry& registry_;
  detail::ClassInfo& info_;
};

// Handed to binding functions; one per runtime.
class Binder {
 public:
  explicit Binder(detail::Registry& registry) : registry_(registry) {}

  // Declares (or reopens) the class at `path`, a dotted path below `engine` or `shell`.
  template <class T, class Base = void>
  ClassBuilder<T> Class(std::string_view path) {
    static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>);
    std::optional<std::type_index> base;
    if constexpr (!std::is_void_v<Base>) base = std::type_index(typeid(Base));
    detail::ClassInfo& info = registry_.Declare(path, std::type_index(typeid(T)), base);
    if constexpr (detail::kIsEngineObject<T>) {
      info.engine_object = true;
      info.is_instance = [](engine::Object* o) { return dynamic_cast<T*>(o) != nullptr; };
      if constexpr (std::is_base_of_v<engine::Component, T> && std::is_default_constructible_v<T> &&
                    !std::is_abstract_v<T>)
        info.add_component = [](engine::Node& node) -> engine::Component* { return node.AddComponent<T>(); };
    } else if constexpr (!std::is_void_v<Base>) {
      info.to_base = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    return ClassBuilder<T>(registry_, info);
  }
  // A table of static functions and fields only (shell.FileUtil, shell.ObjectExtention).
  ClassBuilder<void> Static(std::string_view path) {
    return ClassBuilder<void>(registry_, registry_.Declare(path, std::nullopt, std::nullopt));
  }
  // A table of named integer constants.
  template <class E>
  void Enum(std::string_view path, std::initializer_list<std::pair<std::string_view, E>> values) {
    auto builder = Static(path);
    for (const auto& entry : values) {
      E value = entry.second;
      builder.StaticProperty(entry.first, [value]() { return value; });
    }
  }

  lua_State* State() const { return registry_.State(); }
  const ExposureConfig& Config() const { return registry_.Config(); }

 private:
  detail::Registry& registry_;
};

}  // namespace luab
