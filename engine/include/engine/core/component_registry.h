#pragma once
// Component types by name: a factory and the fields a scene description (or a script binding)
// may set on a fresh component before it is attached.
//
// Registration is explicit: static libraries drop self-registering globals, so each module has a
// Register...Components(ComponentRegistry&) function that the host calls at start-up. Global()
// registers the engine's own types (RegisterEngineComponents) on first use. Register types before
// the frame loop starts; after that the registry is only read. Frame-loop thread only.
//
//   registry.Register<Slider>("Slider")
//       .Number("value", [](Slider& s, double v) { s.SetValue(float(v)); })
//       .NodeRef("fillRect", [](Slider& s, Node* n) { s.SetFillRect(n); });
//
// The registered name must be the class name without namespaces (Component::TypeName), so that
// Node::GetComponent(name) finds what the registry built.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/animation_curve.h"
#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Node;

enum class FieldKind { Bool, Number, Integer, String, Numbers, NodeRef, NodeRefs, AssetRef, Calls };
const char* FieldKindName(FieldKind kind);

// A listener call set up in scene data (scene_loader.h); calling it does what the data says.
using SceneCall = std::function<void()>;
using SceneCalls = std::vector<SceneCall>;

// A field value as a scene description gives it. Integers travel as numbers; node references
// arrive resolved (null for an explicit null), assets as found in the world's asset table.
using FieldValue =
    std::variant<bool, double, std::string, std::vector<double>, Node*, std::vector<Node*>, Asset*, SceneCalls>;

struct FieldInfo {
  std::string name;
  FieldKind kind = FieldKind::Number;
  size_t min_count = 0;  // Numbers: allowed element counts
  size_t max_count = 0;
  // Returns false when the component is not of the field's type.
  std::function<bool(Component&, const FieldValue&)> set;
  SceneAssetKind asset_kind = SceneAssetKind::AudioClip;  // AssetRef: the kind it takes
  size_t count_step = 1;  // Numbers: the count is a multiple of this
};

class ComponentType {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  // An operation without an argument that scene-data listener calls may name.
  struct MethodInfo {
    std::string name;
    // Returns false when the component is not of the method's type.
    std::function<bool(Component&)> call;
  };
  ComponentType(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

  const std::string& Name() const { return name_; }
  std::unique_ptr<Component> Create() const { return factory_(); }
  const std::vector<FieldInfo>& Fields() const { return fields_; }
  const std::vector<MethodInfo>& Methods() const { return methods_; }
  const FieldInfo* FindField(std::string_view name) const;

  // Checks the value against the field's kind (and count, integrality) without setting it.
  // Returns an error text, empty when the value fits.
  std::string CheckField(std::string_view field, const FieldValue& value) const;
  // Checks the value as CheckField does, then sets it.
  // Returns an error text ("unknown field ...", "expected a string, got a number"), empty on success.
  std::string SetField(Component& component, std::string_view field, const FieldValue& value) const;

  // Adds or replaces a field.
  void AddField(FieldInfo field);
  FieldInfo* MutableField(std::string_view name);

  const MethodInfo* FindMethod(std::string_view name) const;
  // Adds or replaces a method.
  void AddMethod(MethodInfo method);

 private:
  std::string name_;
  Factory factory_;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
};

// Adds typed fields to a registered type; T is the component class the setters take.
template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType& type) : type_(type) {}

  ComponentTypeBuilder& Bool(std::string name, std::function<void(T&, bool)> set) {
    return Add(std::move(name), FieldKind::Bool, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<bool>(v)); });
  }
  ComponentTypeBuilder& Number(std::string name, std::function<void(T&, double)> set) {
    return Add(std::move(name), FieldKind::Number, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<double>(v)); });
  }
  // A whole number in the 32-bit range.
  ComponentTypeBuilder& Integer(std::string name, std::function<void(T&, int)> set) {
    return Add(std::move(name), FieldKind::Integer, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, static_cast<int>(std::get<double>(v))); });
  }
  ComponentTypeBuilder& String(std::string name, std::function<void(T&, const std::string&)> set) {
    return Add(std::move(name), FieldKind::String, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<std::string>(v)); });
  }
  // An array of min_count..max_count numbers.
  ComponentTypeBuilder& Numbers(std::string name, size_t min_count, size_t max_count,
                                std::function<void(T&, const std::vector<double>&)> set) {
    return Add(std::move(name), FieldKind::Numbers, min_count, max_count,
               [set](T& t, const FieldValue& v) { set(t, std::get<std::vector<double>>(v)); });
  }
  ComponentTypeBuilder& Vector2(std::string name, std::function<void(T&, Vec2)> set) {
    return Numbers(std::move(name), 2, 2, [set](T& t, const std::vector<double>& v) {
      set(t, Vec2{static_cast<float>(v[0]), static_cast<float>(v[1])});
    });
  }
  ComponentTypeBuilder& Vector3(std::string name, std::function<void(T&, Vec3)> set) {
    return Numbers(std::move(name), 3, 3, [set](T& t, const std::vector<double>& v) {
      set(t, Vec3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
    });
  }
  // [r, g, b] or [r, g, b, a], each 0..1; alpha defaults to 1.
  ComponentTypeBuilder& ColorField(std::string name, std::function<void(T&, Color)> set) {
    return Numbers(std::move(name), 3, 4, [set](T& t, const std::vector<double>& v) {
      set(t, Color{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                   v.size() > 3 ? static_cast<float>(v[3]) : 1.0f});
    });
  }
  // An animation curve as a flat list, four numbers per key (time, value, in and out tangent).
  ComponentTypeBuilder& Curve(std::string name, std::function<void(T&, const AnimationCurve&)> set) {
    std::string key = name;
    Numbers(std::move(name), 0, 4 * 1024, [set](T& t, const std::vector<double>& v) {
      AnimationCurve curve;
      AnimationCurve::FromNumbers(v, curve);
      set(t, curve);
    });
    type_.MutableField(key)->count_step = 4;
    return *this;
  }
  // A reference to another node of the scene description, given by path.
  ComponentTypeBuilder& NodeRef(std::string name, std::function<void(T&, Node*)> set) {
    return Add(std::move(name), FieldKind::NodeRef, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<Node*>(v)); });
  }
  // References to nodes of the scene description, in order (null entries stay null).
  ComponentTypeBuilder& NodeRefs(std::string name, std::function<void(T&, const std::vector<Node*>&)> set) {
    return Add(std::move(name), FieldKind::NodeRefs, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<std::vector<Node*>>(v)); });
  }
  // An asset of type A (AudioClip, Texture, Sprite, Material) from the world's asset table, or null.
  template <class A>
  ComponentTypeBuilder& AssetRef(std::string name, std::function<void(T&, A*)> set) {
    std::string key = name;
    Add(std::move(name), FieldKind::AssetRef, 0, 0,
        [set](T& t, const FieldValue& v) { set(t, static_cast<A*>(std::get<Asset*>(v))); });
    type_.MutableField(key)->asset_kind = A::kKind;
    return *this;
  }
  // Listener calls from scene data, for the component to add as persistent listeners.
  ComponentTypeBuilder& Calls(std::string name, std::function<void(T&, const SceneCalls&)> set) {
    return Add(std::move(name), FieldKind::Calls, 0, 0,
               [set](T& t, const FieldValue& v) { set(t, std::get<SceneCalls>(v)); });
  }
  // An operation without an argument that listener calls in scene data may name.
  ComponentTypeBuilder& Method(std::string name, std::function<void(T&)> call) {
    type_.AddMethod({std::move(name), [call](Component& c) {
                       auto* t = dynamic_cast<T*>(&c);
                       if (!t) return false;
                       call(*t);
                       return true;
                     }});
    return *this;
  }
  // Copies the fields and methods of an already registered base type (T must derive from it).
  ComponentTypeBuilder& Inherit(const ComponentType& base) {
    for (const auto& f : base.Fields()) type_.AddField(f);
    for (const auto& m : base.Methods()) type_.AddMethod(m);
    return *this;
  }

  ComponentType& Type() { return type_; }

 private:
  ComponentTypeBuilder& Add(std::string name, FieldKind kind, size_t min_count, size_t max_count,
                            std::function<void(T&, const FieldValue&)> set) {
    type_.AddField({std::move(name), kind, min_count, max_count, [set](Component& c, const FieldValue& v) {
                      auto* t = dynamic_cast<T*>(&c);
                      if (!t) return false;
                      set(*t, v);
                      return true;
                    }});
    return *this;
  }
  ComponentType& type_;
};

class ComponentRegistry {
 public:
  ComponentRegistry() = default;
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // The registry Node::AddComponent(name) and the scene loader use by default; holds the
  // engine's component types from the first call on.
  static ComponentRegistry& Global();

  // Registers (or re-registers, starting with no fields) a type built by `factory`.
  ComponentType& RegisterType(std::string name, ComponentType::Factory factory);

  template <class T>
  ComponentTypeBuilder<T> Register(std::string name) {
    return ComponentTypeBuilder<T>(RegisterType(std::move(name), [] { return std::make_unique<T>(); }));
  }
  template <class T>
  ComponentTypeBuilder<T> Register(std::string name, std::function<std::unique_ptr<T>()> factory) {
    return ComponentTypeBuilder<T>(
        RegisterType(std::move(name), [factory]() -> std::unique_ptr<Component> { return factory(); }));
  }

  const ComponentType* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // A fresh, unattached component; null when the name is unknown.
  std::unique_ptr<Component> Create(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> types_;
};

// Registers every component type of the engine layer (UI elements, ...). Idempotent.
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace engine
