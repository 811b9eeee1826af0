// The engine core types scripts use directly: engine.Object, engine.Node, engine.Component,
// engine.Time, engine.Log, engine.Application, engine.Vec2/Vec3, and shell.ObjectExtention.IsNull.

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/bundle.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"
#include "lua/classes.h"

namespace luab {
namespace {

// Null when no world is running. Callers deal with that in different ways: native functions report
// it through NoWorld, property getters fall back to a default, and setters do nothing.
engine::World* CurrentWorld() { return engine::World::Current(); }

int NoWorld(lua_State* L) { return Fail(L, "no engine world is running"); }

// The argument must be a class table or a string; GetComponentNative checks that first, which is
// why the result of Get is ignored below. With a class table, is_instance decides, and a class
// without one finds nothing. A name goes to the engine's own lookup first and then to the bound
// classes. Both loops return the first match in the node's order.
engine::Component* FindComponent(lua_State* L, engine::Node& node, int idx) {
  detail::Registry& registry = detail::GetRegistry(L);
  if (detail::ClassInfo* info = registry.FindClassTable(L, idx)) {
    if (!info->is_instance) return nullptr;
    for (const auto& c : node.Components())
      if (!c->IsDestroyPending() && info->is_instance(c.get())) return c.get();
    return nullptr;
  }
  std::string name;
  Get(L, idx, name);
  if (engine::Component* c = node.GetComponent(name)) return c;
  // Exposed classes by their Lua name, for components registered with the engine under none.
  for (const auto& c : node.Components()) {
    if (c->IsDestroyPending()) continue;
    const engine::Component& component = *c;
    // This compares the component's exact runtime type with the last part of the Lua path: a
    // component bound as engine.Camera matches "Camera" here but not "Component".
    if (detail::ClassInfo* info = registry.Find(std::type_index(typeid(component))); info && info->name == name)
      return c.get();
  }
  return nullptr;
}

// node:GetComponent(shell.X | "X") for nodes and components alike.
int GetComponentNative(lua_State* L, engine::Node* node) {
  if (node == nullptr) return Fail(L, "'GetComponent' called on a destroyed object");
  if (detail::GetRegistry(L).FindClassTable(L, 2) == nullptr && lua_type(L, 2) != LUA_TSTRING)
    return detail::ArgError(L, "GetComponent", 2, "class table or string");
  Push(L, FindComponent(L, *node, 2));
  return 1;
}

void BindObject(Binder& b) {
  // GetInstanceID returns the same id that PushEngineObject uses as its cache key.
  b.Class<engine::Object>("engine.Object")
      .Property("name", [](engine::Object& o) { return o.Name(); },
                [](engine::Object& o, std::string name) { o.SetName(std::move(name)); })
      .Method("GetInstanceID", [](engine::Object& o) { return static_cast<int64_t>(o.InstanceId()); })
      .Property("typeName", [](engine::Object& o) { return o.TypeName(); })
      .Static("Destroy", [](engine::Object* o) { engine::Object::Destroy(o); });
}

void BindNode(Binder& b) {
  // Node.Find(name) and node:Find(path) share a name without clashing, because statics go into the
  // class table and methods into the methods table.
  b.Class<engine::Node, engine::Object>("engine.Node")
      .NativeStatic("new",
                    [](lua_State* L) -> int {
                      std::string name;
                      engine::Node* parent = nullptr;
                      if (!Get(L, 1, name)) return detail::ArgError(L, "Node.new", 1, "string");
                      if (!Get(L, 2, parent)) return detail::ArgError(L, "Node.new", 2, "engine.Node");
                      // A nil parent is allowed and gives a node without one, but a handle to a
                      // destroyed node converts to null as well. Testing the raw argument tells
                      // the two apart; otherwise the new node would silently be created with no
                      // parent.
                      if (!lua_isnoneornil(L, 2) && parent == nullptr)
                        return Fail(L, "Node.new: the parent node is destroyed");
                      // A parent decides the world, so the current world matters only for a node
                      // without a parent.
                      engine::World* world = parent ? &parent->GetWorld() : CurrentWorld();
                      if (world == nullptr) return NoWorld(L);
                      Push(L, engine::Node::Create(*world, std::move(name), parent));
                      return 1;
                    })
      .NativeStatic("Find",
                    [](lua_State* L) -> int {
                      std::string name;
                      if (!Get(L, 1, name)) return detail::ArgError(L, "Node.Find", 1, "string");
                      engine::World* world = CurrentWorld();
                      if (world == nullptr) return NoWorld(L);
                      Push(L, engine::Node::FindActive(*world, name));
                      return 1;
                    })
      .Static("Destroy", [](engine::Object* o) { engine::Object::Destroy(o); })
      .Method("Find", [](engine::Node& n, std::string path) { return n.Find(path); })
      .Property("active", &engine::Node::ActiveSelf, &engine::Node::SetActive)
      .Method("SetActive", &engine::Node::SetActive)
      .Property("activeInHierarchy", &engine::Node::ActiveInHierarchy)
      .Property("parent", &engine::Node::Parent)
      .Method("SetParent", [](engine::Node& n, engine::Node* parent, std::optional<bool> keep) {
        n.SetParent(parent, keep.value_or(true));
      })
      .Property("childCount", [](engine::Node& n) { return static_cast<int32_t>(n.ChildCount()); })
      .Method("GetChild", [](engine::Node& n, int32_t index) {
        // The script's index is passed on unshifted. The sign is tested first because -1 cast to
        // size_t would become the largest value of that type.
        return index < 0 ? nullptr : n.Child(static_cast<size_t>(index));
      })
      .Property("layer", &engine::Node::Layer, &engine::Node::SetLayer)
      .Property("localPosition", [](engine::Node& n) { return n.GetTransform().LocalPosition(); },
                [](engine::Node& n, engine::Vec3 p) { n.GetTransform().SetLocalPosition(p); })
      .Property("localScale", [](engine::Node& n) { return n.GetTransform().LocalScale(); },
                [](engine::Node& n, engine::Vec3 s) { n.GetTransform().SetLocalScale(s); })
      .Method("DontDestroyOnLoad", &engine::Node::DontDestroyOnLoad)
      .NativeMethod("AddComponent",
                    [](lua_State* L) -> int {
                      engine::Node* node = nullptr;
                      if (!Get(L, 1, node) || node == nullptr)
                        return Fail(L, "'AddComponent' called on a destroyed object");
                      engine::Component* added = nullptr;
                      // The component can be named in two ways: a class table needs an
                      // add_component function on its class, while a string goes to the engine's
                      // ComponentRegistry. The string can therefore add a type that has no Lua
                      // class, whose handle then uses a more general class.
                      if (detail::ClassInfo* info = detail::GetRegistry(L).FindClassTable(L, 2)) {
                        if (info->add_component == nullptr)
                          return Fail(L, "AddComponent: " + info->path + " is not a component that can be added");
                        added = info->add_component(*node);
                      } else if (lua_type(L, 2) == LUA_TSTRING) {
                        std::string name;
                        Get(L, 2, name);
                        if (auto fresh = engine::ComponentRegistry::Global().Create(name))
                          added = node->Attach(std::move(fresh));
                        if (added == nullptr) return Fail(L, "AddComponent: no component type named '" + name + "'");
                      } else {
                        return detail::ArgError(L, "Node.AddComponent", 2, "class table or string");
                      }
                      Push(L, added);
                      return 1;
                    })
      .NativeMethod("GetComponent", [](lua_State* L) -> int {
        engine::Node* node = nullptr;
        Get(L, 1, node);
        return GetComponentNative(L, node);
      });
}

void BindComponent(Binder& b) {
  // The name property hides the one from engine.Object for writing too: it has no setter, so
  // component.name = "x" is refused as read-only instead of reaching Object's setter. A script
  // renames through component.node.name.
  b.Class<engine::Component, engine::Object>("engine.Component")
      .Property("node", &engine::Component::GetNode)
      // As scripts expect: a component is named after its node.
      .Property("name", [](engine::Component& c) { return c.GetNode() ? c.GetNode()->Name() : c.Name(); })
      .Property("enabled", &engine::Component::Enabled, &engine::Component::SetEnabled)
      .Property("isActiveAndEnabled", &engine::Component::IsActiveAndEnabled)
      .NativeMethod("GetComponent", [](lua_State* L) -> int {
        engine::Component* self = nullptr;
        Get(L, 1, self);
        return GetComponentNative(L, self ? self->GetNode() : nullptr);
      });
}

// Without a world this returns a default FrameTime, which is static so that the returned reference
// stays valid.
const engine::FrameTime& Frame() {
  static const engine::FrameTime none;
  engine::World* world = CurrentWorld();
  return world ? world->Time() : none;
}

void BindTime(Binder& b) {
  // Each read runs the getter through ClassIndex, so engine.Time.time is current at every access,
  // while a value a script has stored in a local stays as it was.
  b.Static("engine.Time")
      .StaticProperty("time", [] { return Frame().time; })
      .StaticProperty("deltaTime", [] { return Frame().delta_time; })
      .StaticProperty("unscaledDeltaTime", [] { return Frame().unscaled_delta_time; })
      .StaticProperty("realtimeSinceStartup", [] { return Frame().real_time_since_startup; })
      .StaticProperty("frameCount", [] { return Frame().frame_count; })
      .StaticProperty("timeScale", [] { return Frame().time_scale; },
                      [](double scale) {
                        // Negative scales are clamped, so -2 sets 0. Without a world the value is
                        // dropped.
                        if (engine::World* world = CurrentWorld()) world->SetTimeScale(scale < 0 ? 0 : scale);
                      });
}

void BindLog(Binder& b) {
  // Meant to be called with a dot: engine.Log:Info("x") would pass the class table as the message.
  b.Static("engine.Log")
      .Static("Info", [](std::string m) { engine::Log::Info(m); })
      .Static("Warning", [](std::string m) { engine::Log::Warning(m); })
      .Static("Error", [](std::string m) { engine::Log::Error(m); })
      .Static("Exception", [](std::string m) { engine::Log::Exception(m); });
}

void BindApplication(Binder& b) {
  // Without a world, writes are dropped and reads give defaults: after a script sets
  // targetFrameRate to 30 it still reads 60, and both data paths are empty strings.
  b.Static("engine.Application")
      .Static("Quit",
              [](std::optional<int32_t> code) {
                if (engine::World* world = CurrentWorld()) world->RequestQuit(code.value_or(0));
              })
      .StaticProperty("targetFrameRate", [] { return CurrentWorld() ? CurrentWorld()->TargetFrameRate() : 60; },
                      [](int32_t fps) {
                        if (engine::World* world = CurrentWorld()) world->SetTargetFrameRate(fps);
                      })
      .StaticProperty("persistentDataPath",
                      [] { return CurrentWorld() ? CurrentWorld()->PersistentDataPath().string() : std::string(); })
      .StaticProperty("packagedDataPath",
                      [] { return CurrentWorld() ? CurrentWorld()->PackagedDataPath().string() : std::string(); })
      // Host events (a debug console may fake them); left out of the game's runtime by its black list.
      .Static("SetPaused",
              [](bool paused) {
                if (engine::World* world = CurrentWorld()) world->SetPaused(paused);
              })
      .Static("SetFocused", [](bool focused) {
        if (engine::World* world = CurrentWorld()) world->SetFocused(focused);
      });
}

void BindIo(Binder& b) {
  using engine::WebRequest;
  // A plain class held by shared_ptr, so a script's handle keeps the request alive. Reading bytes
  // builds a new string each time, so a script should read it once into a local. SetBodyLimit
  // returns false for zero or a negative limit before the cast, which would turn -1 into a huge
  // size.
  b.Class<WebRequest>("engine.WebRequest")
      .Static("Get", [](std::string url) { return WebRequest::Get(std::move(url)); })
      .NativeMethod("Send",
                    [](lua_State* L) -> int {
                      std::shared_ptr<WebRequest> request;  // owning: the client keeps it while in flight
                      if (!Get(L, 1, request) || !request) return Fail(L, "'WebRequest.Send' needs a web request");
                      engine::World* world = CurrentWorld();
                      // The web client is a service of the world, so sending needs a running
                      // world, though the Get binding above asks for none.
                      if (world == nullptr) return NoWorld(L);
                      Push(L, world->Service<engine::WebClient>().Send(request));
                      return 1;
                    })
      .Method("WaitUntilDone", &WebRequest::WaitUntilDone)
      .Method("Abort", &WebRequest::Abort)
      .Method("SetRequestHeader", [](WebRequest& r, std::string name, std::string value) {
        return r.SetRequestHeader(name, value);
      })
      .Method("SetTimeout", &WebRequest::SetTimeout)
      .Method("SetBodyLimit",
              [](WebRequest& r, int64_t limit) { return limit > 0 && r.SetBodyLimit(static_cast<size_t>(limit)); })
      .Property("bodyLimit", [](WebRequest& r) { return static_cast<int64_t>(r.BodyLimit()); })
      .Property("url", &WebRequest::Url)
      .Property("isDone", &WebRequest::IsDone)
      .Property("error", &WebRequest::Error)
      .Property("responseCode", [](WebRequest& r) { return static_cast<int64_t>(r.ResponseCode()); })
      .Property("bytes", [](WebRequest& r) { return std::string(r.Bytes()); })
      .Property("bytesReceived", &WebRequest::BytesReceived);
  b.Class<engine::Bundle>("engine.Bundle")
      .Method("Contains", [](engine::Bundle& bundle, std::string name) { return bundle.Contains(name); })
      .Method("Load", [](engine::Bundle& bundle, std::string name) { return bundle.Load(name); })
      .Method("AssetNames", &engine::Bundle::AssetNames)
      .Property("size", [](engine::Bundle& bundle) { return static_cast<int64_t>(bundle.Size()); });
}

void BindMath(Binder& b) {
  b.Class<engine::Vec2>("engine.Vec2")
      .Constructor<>()
      .Constructor<float, float>()
      .Field("x", &engine::Vec2::x)
      .Field("y", &engine::Vec2::y);
  // The localPosition and localScale getters of engine.Node return copies, so node.localPosition.x
  // = 5 changes the copy and leaves the node where it was. A script has to change its own vector
  // and assign the whole vector back.
  b.Class<engine::Vec3>("engine.Vec3")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Field("x", &engine::Vec3::x)
      .Field("y", &engine::Vec3::y)
      .Field("z", &engine::Vec3::z);
}

void BindObjectExtention(Binder& b) {
  // nil, a destroyed object or a collected handle: the check `h == nil` cannot make on userdata.
  b.Static("shell.ObjectExtention").NativeStatic("IsNull", [](lua_State* L) -> int {
    // A call without an argument also gives true. A value that is no handle, such as 0 or a
    // string, gives false.
    lua_pushboolean(L, detail::IsNullValue(L, 1) ? 1 : 0);
    return 1;
  });
}

}  // namespace

// Object is bound before Node and Component, so their base is found as soon as they are declared;
// a base bound later would have to wait for Registry::Finish. Vec3 can follow Node, which uses it,
// because PushPlainObject looks the class up when a value is pushed.
void BindEngineCore(Binder& binder) {
  BindObject(binder);
  BindNode(binder);
  BindComponent(binder);
  BindTime(binder);
  BindLog(binder);
  BindApplication(binder);
  BindMath(binder);
  BindIo(binder);
  BindObjectExtention(binder);
}

}  // namespace luab
