/*
 * Exposes C++ classes to a Lua state and carries their objects into scripts and back. Declare
 * builds the Lua tables of a class, the Add functions fill them, and Finish resolves bases and
 * calls Link, which wires up member lookup; later declarations and properties link again at once.
 * Native objects reach scripts as userdata holding a Handle, made by PushEngineObject or
 * PushPlainObject and reused through a weak cache, and come back through ToEngineObject and
 * ToPlainObject. Lookups that Lua's tables cannot answer run the index callbacks, which search a
 * class and then its bases.
 */
#include "lua/classes.h"

#include <cstdio>

#include "context.h"
#include "engine/core/log.h"

namespace luab::detail {
namespace {

char kHandleMarker;
char kCacheKey;  // registry: weak-valued table of live handles, by instance id or object address

// The native side of a script's object. Engine objects use object, a reference that can turn null
// while the handle lives; plain objects use owned, which keeps them alive until the handle is
// collected. cls->engine_object tells which one is in use.
struct Handle {
  ClassInfo* cls = nullptr;  // null once collected
  engine::Ref<engine::Object> object;
  std::shared_ptr<void> owned;
};

// Returns null for anything that is not a handle. A collected handle is still returned, with a
// null cls, so callers test both. The marker is checked before the cast because other userdata has
// an unrelated layout.
Handle* ToHandle(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  lua_rawgetp(L, -1, &kHandleMarker);
  bool ours = lua_toboolean(L, -1) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<Handle*>(lua_touserdata(L, idx)) : nullptr;
}

// Leaves the new handle on the stack.
Handle* NewHandle(lua_State* L, ClassInfo* cls) {
  // Constructed before the metatable is attached, so that __gc cannot meet raw memory.
  auto* h = new (lua_newuserdatauv(L, sizeof(Handle), 0)) Handle();
  h->cls = cls;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable_ref);
  lua_setmetatable(L, -2);
  return h;
}

// Climbs from the handle's class to the wanted one, converting the pointer at each step because a
// base part may lie at another address. For a class D with base B, asking for B fails the first
// type test, runs D's to_base, then matches and returns the converted pointer.
void* CastPlain(const Handle& h, std::type_index want) {
  void* p = h.owned.get();
  for (ClassInfo* c = h.cls; c != nullptr; c = c->base) {
    if (c->type && *c->type == want) return p;
    if (c->to_base == nullptr) return nullptr;
    p = c->to_base(p);
  }
  return nullptr;
}

std::string_view KeyOf(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return {s, n};
}

// Searches one class at a time, methods before properties, and only then its base, so a derived
// property hides a base method of the same name. A collected handle, an unknown name or a
// non-string key reads as nil.
int InstanceIndex(lua_State* L) {
  Handle* h = ToHandle(L, 1);
  if (h == nullptr || h->cls == nullptr || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  std::string_view key = KeyOf(L, 2);
  for (ClassInfo* c = h->cls; c != nullptr; c = c->base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->methods_ref);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
      lua_remove(L, -2);
      return 1;
    }
    lua_pop(L, 2);
    auto it = c->properties.find(key);
    if (it != c->properties.end() && it->second.get) {
      lua_settop(L, 1);
      return it->second.get->Invoke(L);
    }
  }
  lua_pushnil(L);
  return 1;
}

int InstanceNewIndex(lua_State* L) {
  Handle* h = ToHandle(L, 1);
  if (h == nullptr || h->cls == nullptr) return Fail(L, "cannot set a member of a collected object");
  if (lua_type(L, 2) != LUA_TSTRING) return Fail(L, h->cls->path + " has no members with non-string names");
  std::string_view key = KeyOf(L, 2);
  // The nearest class that has the property decides. If it is read-only there, the write is
  // refused even when a base has a setter for the same name.
  for (ClassInfo* c = h->cls; c != nullptr; c = c->base) {
    auto it = c->properties.find(key);
    if (it == c->properties.end()) continue;
    if (!it->second.set) return Fail(L, "'" + c->name + "." + std::string(key) + "' is read-only");
    lua_remove(L, 2);
    return it->second.set->Invoke(L);
  }
  return Fail(L, h->cls->path + " has no writable member '" + std::string(key) + "'");
}

int HandleGc(lua_State* L) {
  auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
  if (h == nullptr || h->cls == nullptr) return 0;
  // Moved out, not destroyed in place: the storage keeps empty members, so a second __gc (or a
  // late access) finds a collected handle.
  Handle gone = std::move(*h);
  // Moving a raw pointer only copies it, so cls must be cleared by hand. Null here is the mark of
  // a collected handle that the other functions test for.
  h->cls = nullptr;
  return 0;
}

const void* Identity(const Handle& h) {
  if (h.cls == nullptr) return nullptr;
  return h.cls->engine_object ? static_cast<const void*>(h.object.Get()) : h.owned.get();
}

// Compares the native objects, so two handles to one object are equal. Identity is null for a
// collected handle and for an engine reference that has gone null, so two such handles are equal
// as well.
int HandleEq(lua_State* L) {
  Handle* a = ToHandle(L, 1);
  Handle* b = ToHandle(L, 2);
  lua_pushboolean(L, a != nullptr && b != nullptr && Identity(*a) == Identity(*b));
  return 1;
}

int HandleToString(lua_State* L) {
  Handle* h = ToHandle(L, 1);
  if (h == nullptr || h->cls == nullptr) {
    lua_pushliteral(L, "null");
  } else if (h->cls->engine_object) {
    engine::Object* o = h->object.Get();
    std::string text = o ? o->Name() + " (" + h->cls->path + ")" : std::string("null");
    lua_pushlstring(L, text.data(), text.size());
  } else {
    char address[32];
    std::snprintf(address, sizeof address, "%p", h->owned.get());
    std::string text = h->cls->path + ": " + address;
    lua_pushlstring(L, text.data(), text.size());
  }
  return 1;
}

// Lua calls this only for a key absent from the class table itself, so that table is skipped and
// only the bases' tables are read. engine.Camera.Destroy misses in Camera and Component and is
// found in engine.Object.
int ClassIndex(lua_State* L) {
  ClassInfo* info = GetRegistry(L).FindClassTable(L, 1);
  if (info == nullptr || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  std::string_view key = KeyOf(L, 2);
  for (ClassInfo* c = info; c != nullptr; c = c->base) {
    if (c != info) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, c->class_table_ref);
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return 1;
      }
      lua_pop(L, 2);
    }
    auto it = c->static_properties.find(key);
    if (it != c->static_properties.end() && it->second.get) {
      lua_settop(L, 0);
      return it->second.get->Invoke(L);
    }
  }
  lua_pushnil(L);
  return 1;
}

// Reached only for keys the class table does not hold. A static property goes to its setter; other
// names are refused, so plain assignment cannot add members to a class.
int ClassNewIndex(lua_State* L) {
  ClassInfo* info = GetRegistry(L).FindClassTable(L, 1);
  if (info == nullptr) return Fail(L, "not a class table");
  if (lua_type(L, 2) != LUA_TSTRING) return Fail(L, info->path + " has no members with non-string names");
  std::string_view key = KeyOf(L, 2);
  for (ClassInfo* c = info; c != nullptr; c = c->base) {
    auto it = c->static_properties.find(key);
    if (it == c->static_properties.end()) continue;
    if (!it->second.set) return Fail(L, "'" + c->name + "." + std::string(key) + "' is read-only");
    lua_remove(L, 1);
    lua_remove(L, 1);
    return it->second.set->Invoke(L);
  }
  return Fail(L, info->path + " has no static member '" + std::string(key) + "'");
}

Function MakeMeta(const char* name, int (*fn)(lua_State*)) {
  Function f;
  f.name = name;
  f.candidates.push_back({fn, {}, {}, {}});
  return f;
}

const Function kInstanceIndex = MakeMeta("__index", InstanceIndex);
const Function kInstanceNewIndex = MakeMeta("__newindex", InstanceNewIndex);
const Function kHandleGc = MakeMeta("__gc", HandleGc);
const Function kHandleEq = MakeMeta("__eq", HandleEq);
const Function kHandleToString = MakeMeta("__tostring", HandleToString);
const Function kClassIndex = MakeMeta("__index", ClassIndex);
const Function kClassNewIndex = MakeMeta("__newindex", ClassNewIndex);

void SetMeta(lua_State* L, const char* field, const Function* fn) {
  PushStableFunction(L, fn);
  lua_setfield(L, -2, field);  // a fresh plain table: no metamethods run
}

}  // namespace

// Creates the handle cache with weak values, so the cache alone does not keep a handle alive: one
// that scripts have dropped can be collected and release its object.
Registry::Registry(lua_State* L, ExposureConfig config) : L_(L), config_(std::move(config)) {
  lua_createtable(L, 0, 0);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheKey);
}

Registry::~Registry() = default;

// Creates a class, or completes an earlier declaration of the same path by filling in a missing
// type or base. Each ClassInfo has its own heap allocation held in classes_, so references and the
// raw pointers in the lookup maps stay valid as more classes are added.
ClassInfo& Registry::Declare(std::string_view path, std::optional<std::type_index> type,
                             std::optional<std::type_index> base_type) {
  if (auto it = by_path_.find(path); it != by_path_.end()) {
    ClassInfo& existing = *it->second;
    if (type && !existing.type) {
      existing.type = type;
      by_type_.try_emplace(*type, &existing);
    }
    if (base_type && !existing.base_type) existing.base_type = base_type;
    if (existing.base_type && existing.base == nullptr) existing.base = Find(*existing.base_type);
    if (linked_) Link();
    return existing;
  }
  auto info = std::make_unique<ClassInfo>();
  ClassInfo& c = *info;
  c.path = std::string(path);
  size_t dot = c.path.rfind('.');
  c.name = dot == std::string::npos ? c.path : c.path.substr(dot + 1);
  c.type = type;
  c.base_type = base_type;
  if (base_type) c.base = Find(*base_type);

  lua_State* L = L_;
  lua_createtable(L, 0, 0);
  c.methods_ref = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_createtable(L, 0, 8);
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, &kHandleMarker);
  SetMeta(L, "__index", &kInstanceIndex);
  SetMeta(L, "__newindex", &kInstanceNewIndex);
  SetMeta(L, "__gc", &kHandleGc);
  SetMeta(L, "__eq", &kHandleEq);
  SetMeta(L, "__tostring", &kHandleToString);
  lua_pushlstring(L, c.path.data(), c.path.size());
  lua_setfield(L, -2, "__name");
  c.metatable_ref = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_createtable(L, 0, 4);
  lua_createtable(L, 0, 3);
  SetMeta(L, "__index", &kClassIndex);
  SetMeta(L, "__newindex", &kClassNewIndex);
  lua_pushlstring(L, c.path.data(), c.path.size());
  lua_setfield(L, -2, "__name");
  lua_setmetatable(L, -2);
  // The address can serve as a key because the reference taken next keeps the table alive, so no
  // other table gets the same address.
  by_table_[lua_topointer(L, -1)] = &c;
  c.class_table_ref = luaL_ref(L, LUA_REGISTRYINDEX);

  // An empty list leaves all engine classes published. A class not on the list loses just its
  // global name: it still enters the lookup maps below, so its objects can be pushed as handles.
  if (c.path.starts_with("engine.") && !config_.exposed_types.empty()) {
    c.published = false;
    for (const auto& t : config_.exposed_types)
      if (t == c.path) c.published = true;
  }
  if (c.published) Publish(c);

  by_path_.emplace(c.path, &c);
  if (type) by_type_.try_emplace(*type, &c);
  classes_.push_back(std::move(info));
  if (linked_) Link();
  return c;
}

// Walks the path from the globals table, creating tables on the way. For engine.Vec3 it fetches or
// creates the table engine, then stores the class table in it under Vec3. Access is raw because a
// parent may itself be a class table, whose __newindex would refuse a new name.
void Registry::Publish(ClassInfo& c) {
  lua_State* L = L_;
  lua_pushglobaltable(L);
  size_t start = 0;
  while (true) {
    size_t dot = c.path.find('.', start);
    std::string segment = c.path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    lua_pushlstring(L, segment.data(), segment.size());
    if (dot == std::string::npos) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, c.class_table_ref);
      lua_rawset(L, -3);
      lua_pop(L, 1);
      return;
    }
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, 0, 0);
      lua_pushvalue(L, -2);  // key
      lua_pushvalue(L, -2);  // new table
      lua_rawset(L, -5);
    }
    lua_remove(L, -2);  // key
    lua_remove(L, -2);  // parent
    start = dot + 1;
  }
}

// An entry holds a class path, a member name and optional parameter types. Two items block every
// overload; with more, the types must match in number and order, and cannot match when
// parameter_types is null. Shorter entries are ignored.
bool Registry::Blocked(const ClassInfo& c, std::string_view member,
                       const std::vector<std::string>* parameter_types) const {
  for (const auto& entry : config_.black_list) {
    if (entry.size() < 2 || entry[0] != c.path || entry[1] != member) continue;
    if (entry.size() == 2) return true;
    if (parameter_types != nullptr && std::equal(entry.begin() + 2, entry.end(), parameter_types->begin(),
                                                 parameter_types->end()))
      return true;
  }
  return false;
}

namespace {
Function& Member(std::map<std::string, Function, std::less<>>& map, const ClassInfo& c, std::string_view name,
                 bool& inserted) {
  auto [it, fresh] = map.try_emplace(std::string(name));
  inserted = fresh;
  if (fresh) it->second.name = c.name + "." + std::string(name);
  return it->second;
}
}  // namespace

// A repeated name adds an overload: the candidate joins the same Function whose address was pushed
// the first time, so the Lua table is written once. The address holds because std::map nodes do
// not move.
void Registry::AddMethod(ClassInfo& c, std::string_view name, Function::Candidate candidate) {
  bool inserted = false;
  Function& f = Member(c.methods, c, name, inserted);
  f.candidates.push_back(std::move(candidate));
  if (!inserted) return;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, c.methods_ref);
  lua_pushlstring(L_, name.data(), name.size());
  PushStableFunction(L_, &f);
  lua_rawset(L_, -3);
  lua_pop(L_, 1);
}

void Registry::AddStatic(ClassInfo& c, std::string_view name, Function::Candidate candidate) {
  bool inserted = false;
  Function& f = Member(c.statics, c, name, inserted);
  f.candidates.push_back(std::move(candidate));
  if (!inserted) return;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, c.class_table_ref);
  lua_pushlstring(L_, name.data(), name.size());
  PushStableFunction(L_, &f);
  lua_rawset(L_, -3);
  lua_pop(L_, 1);
}

void Registry::AddProperty(ClassInfo& c, std::string_view name, bool is_static, Function::Candidate get,
                           std::optional<Function::Candidate> set) {
  // A class declared without a C++ type has no instances, so its properties become static even
  // when is_static is false.
  auto& map = is_static || !c.type ? c.static_properties : c.properties;
  Property& p = map[std::string(name)];
  std::string full = c.name + "." + std::string(name);
  p.type = get.result_type;
  p.get = Function{full, {std::move(get)}};
  if (set) p.set = Function{full, {std::move(*set)}};
  if (linked_) Link();
}

// Resolves bases that were declared after their derived classes. One that still cannot be found is
// logged, and the class is linked without inherited members.
void Registry::Finish() {
  for (auto& c : classes_) {
    if (c->base != nullptr || !c->base_type) continue;
    c->base = Find(*c->base_type);
    if (c->base == nullptr) engine::Log::Warning("Lua class " + c->path + " derives from a class that is not exposed");
  }
  Link();
}

// A method call looks its name up on every call, so lookup avoids native calls where it can.
// Each class's methods table falls back (by its metatable) to its base class's, so Lua itself
// walks the chain. A class with no instance properties in its chain then uses that table as the
// instance `__index`, with the same answers as InstanceIndex. Otherwise a property of a derived
// class must shadow a base's method of that name, so InstanceIndex keeps the walk; only the
// class's own methods, which come first in that walk, are answered before it.
void Registry::Link() {
  lua_State* L = L_;
  for (auto& c : classes_) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->methods_ref);
    if (c->base != nullptr) {
      lua_createtable(L, 0, 1);
      lua_rawgeti(L, LUA_REGISTRYINDEX, c->base->methods_ref);
      lua_setfield(L, -2, "__index");  // a fresh plain table: no metamethods run
    } else {
      lua_pushnil(L);
    }
    lua_setmetatable(L, -2);
    bool properties = false;
    for (ClassInfo* k = c.get(); k != nullptr && !properties; k = k->base) properties = !k->properties.empty();
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->metatable_ref);
    lua_pushliteral(L, "__index");
    if (properties)
      PushIndexFunction(L, &kInstanceIndex, -3);
    else
      lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
  }
  linked_ = true;
}

ClassInfo* Registry::Find(std::type_index type) const {
  auto it = by_type_.find(type);
  return it == by_type_.end() ? nullptr : it->second;
}

ClassInfo* Registry::FindPath(std::string_view path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

ClassInfo* Registry::FindClassTable(lua_State* L, int idx) const {
  if (lua_type(L, idx) != LUA_TTABLE) return nullptr;
  auto it = by_table_.find(lua_topointer(L, idx));
  return it == by_table_.end() ? nullptr : it->second;
}

Registry& GetRegistry(lua_State* L) { return GetContext(L)->registry; }

void PushEngineObject(lua_State* L, engine::Object* object, std::type_index static_type) {
  if (object == nullptr) {
    lua_pushnil(L);
    return;
  }
  Registry& registry = GetRegistry(L);
  auto id = static_cast<lua_Integer>(object->InstanceId());
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
  lua_rawgeti(L, -1, id);
  if (Handle* h = ToHandle(L, -1); h != nullptr && h->cls != nullptr && h->object.Get() == object) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  ClassInfo* cls = registry.Find(std::type_index(typeid(*object)));
  if (cls == nullptr) cls = registry.Find(static_type);
  if (cls == nullptr && dynamic_cast<engine::Component*>(object))
    cls = registry.Find(std::type_index(typeid(engine::Component)));
  if (cls == nullptr) cls = registry.Find(std::type_index(typeid(engine::Object)));
  if (cls == nullptr) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  Handle* h = NewHandle(L, cls);
  h->object = engine::Ref<engine::Object>(object);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, id);
  lua_remove(L, -2);
}

// The class is looked up by the given type only, with no fallback. The cache key is a light
// userdata address, which cannot clash with the integer ids of engine objects.
void PushPlainObject(lua_State* L, std::shared_ptr<void> object, std::type_index type) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  ClassInfo* cls = GetRegistry(L).Find(type);
  if (cls == nullptr) {
    engine::Log::Error("Lua: a value of a class that is not exposed was passed to a script; it reads as nil");
    lua_pushnil(L);
    return;
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
  lua_rawgetp(L, -1, object.get());
  // One address can be pushed under two types, so the class must match too; otherwise a new handle
  // takes over the cache entry.
  if (Handle* h = ToHandle(L, -1); h != nullptr && h->cls == cls && h->owned == object) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  Handle* h = NewHandle(L, cls);
  h->owned = std::move(object);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, h->owned.get());
  lua_remove(L, -2);
}

// False means the wrong kind of value. Nil, a missing argument and a collected handle succeed with
// a null result, so a caller that needs an object must test the pointer too. Which engine class it
// is goes unchecked here.
bool ToEngineObject(lua_State* L, int idx, engine::Object** out) {
  *out = nullptr;
  if (lua_isnoneornil(L, idx)) return true;
  Handle* h = ToHandle(L, idx);
  if (h == nullptr) return false;
  if (h->cls == nullptr) return true;
  if (!h->cls->engine_object) return false;
  *out = h->object.Get();
  return true;
}

bool ToPlainObject(lua_State* L, int idx, std::type_index type, void** out, std::shared_ptr<void>* keep) {
  *out = nullptr;
  if (lua_isnoneornil(L, idx)) return true;
  Handle* h = ToHandle(L, idx);
  if (h == nullptr) return false;
  if (h->cls == nullptr) return true;
  if (h->cls->engine_object) return false;
  void* p = CastPlain(*h, type);
  if (p == nullptr) return false;
  *out = p;
  if (keep) *keep = h->owned;
  return true;
}

std::string ClassName(lua_State* L, std::type_index type) {
  ClassInfo* c = GetRegistry(L).Find(type);
  return c ? c->path : "object";
}

// A live plain handle owns its object and so does not count as null; an engine handle does once
// its reference has gone null.
bool IsNullValue(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return true;
  Handle* h = ToHandle(L, idx);
  if (h == nullptr) return false;
  if (h->cls == nullptr) return true;
  return h->cls->engine_object && h->object.Get() == nullptr;
}

}  // namespace luab::detail
