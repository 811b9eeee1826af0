/*
 * Describes component types by name, with their fields, methods and factory, and checks values
 * before they reach a component. SetField goes through CheckField to CheckValue, and only an
 * accepted value is passed to the field's setter. Errors travel as text, where an empty string
 * means success. ComponentRegistry holds the types, and Global fills the shared registry with the
 * engine's components on first use.
 */
#include "engine/core/component_registry.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/component.h"

namespace engine {
namespace {

const char* ValueKindName(const FieldValue& value) {
  // The cases follow the order of the alternatives in FieldValue, so a change to that order must
  // be repeated here.
  switch (value.index()) {
    case 0:
      return "a boolean";
    case 1:
      return "a number";
    case 2:
      return "a string";
    case 3:
      return "an array of numbers";
    case 4:
      return "a node reference";
    case 5:
      return "an array of node references";
    case 6:
      return "an asset";
    default:
      return "listener calls";
  }
}

const char* Article(SceneAssetKind kind) { return kind == SceneAssetKind::AudioClip ? "an" : "a"; }

// Returns an empty string when the value fits the field, otherwise a message for the user. The
// type is tested first in each case, because std::get throws on the wrong alternative.
std::string CheckValue(const FieldInfo& field, const FieldValue& value) {
  auto expected = [&] {
    return fmt::format("expected {}, got {}", FieldKindName(field.kind), ValueKindName(value));
  };
  switch (field.kind) {
    case FieldKind::Bool:
      if (!std::holds_alternative<bool>(value)) return expected();
      return {};
    case FieldKind::Number:
      if (!std::holds_alternative<double>(value)) return expected();
      if (!std::isfinite(std::get<double>(value))) return "expected a finite number";
      return {};
    case FieldKind::Integer: {
      if (!std::holds_alternative<double>(value)) return expected();
      double d = std::get<double>(value);
      // Whole numbers arrive as doubles: 3.0 passes, while 2.5 is refused. Infinity and NaN are
      // caught by the same test.
      if (!std::isfinite(d) || d != std::floor(d)) return fmt::format("expected a whole number, got {}", d);
      // Both int limits are exact as doubles, so 2147483647 passes and 2147483648 does not.
      if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return fmt::format("{} is out of the 32-bit range", d);
      return {};
    }
    case FieldKind::String:
      if (!std::holds_alternative<std::string>(value)) return expected();
      return {};
    case FieldKind::Numbers: {
      if (!std::holds_alternative<std::vector<double>>(value)) return expected();
      const auto& v = std::get<std::vector<double>>(value);
      // A max_count of 0 means no upper limit.
      if (v.size() < field.min_count || (field.max_count > 0 && v.size() > field.max_count)) {
        if (field.min_count == field.max_count)
          return fmt::format("expected {} numbers, got {}", field.min_count, v.size());
        return fmt::format("expected {} to {} numbers, got {}", field.min_count, field.max_count, v.size());
      }
      // With a step of 4, 8 numbers pass and 6 do not; a step of 0 or 1 turns the test off and
      // avoids dividing by zero.
      if (field.count_step > 1 && v.size() % field.count_step != 0)
        return fmt::format("expected a multiple of {} numbers, got {}", field.count_step, v.size());
      for (double d : v)
        if (!std::isfinite(d)) return "expected finite numbers";
      return {};
    }
    case FieldKind::NodeRef:
      if (!std::holds_alternative<Node*>(value)) return expected();
      return {};
    case FieldKind::NodeRefs:
      if (!std::holds_alternative<std::vector<Node*>>(value)) return expected();
      return {};
    case FieldKind::AssetRef: {
      if (!std::holds_alternative<Asset*>(value)) return expected();
      const Asset* asset = std::get<Asset*>(value);
      // A null asset is accepted for any asset kind, which lets a reference be left unset.
      if (asset && asset->Kind() != field.asset_kind)
        return fmt::format("expected {} {}, got {} {}", Article(field.asset_kind),
                           SceneSceneAssetKindName(field.asset_kind), Article(asset->Kind()),
                           SceneSceneAssetKindName(asset->Kind()));
      return {};
    }
    case FieldKind::Calls:
      if (!std::holds_alternative<SceneCalls>(value)) return expected();
      return {};
  }
  // Reached only by a value outside the listed kinds, since each case returns.
  return "unsupported field kind";
}

}  // namespace

// Names what a field wants, where ValueKindName names what was given. The two differ for Integer,
// which has no value type of its own and takes a number.
const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "a boolean";
    case FieldKind::Number:
      return "a number";
    case FieldKind::Integer:
      return "a whole number";
    case FieldKind::String:
      return "a string";
    case FieldKind::Numbers:
      return "an array of numbers";
    case FieldKind::NodeRef:
      return "a node reference";
    case FieldKind::NodeRefs:
      return "an array of node references";
    case FieldKind::AssetRef:
      return "an asset";
    case FieldKind::Calls:
      return "an array of listener calls";
  }
  return "?";
}

const FieldInfo* ComponentType::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

// A field with a known name replaces the old one in its place, so names stay unique and the order
// holds.
void ComponentType::AddField(FieldInfo field) {
  for (auto& f : fields_)
    if (f.name == field.name) {
      f = std::move(field);
      return;
    }
  fields_.push_back(std::move(field));
}

const ComponentType::MethodInfo* ComponentType::FindMethod(std::string_view name) const {
  for (const auto& m : methods_)
    if (m.name == name) return &m;
  return nullptr;
}

// Works as AddField does: the latest method registered under a name wins.
void ComponentType::AddMethod(MethodInfo method) {
  for (auto& m : methods_)
    if (m.name == method.name) {
      m = std::move(method);
      return;
    }
  methods_.push_back(std::move(method));
}

// Gives write access to a registered field, or null if the name is unknown.
FieldInfo* ComponentType::MutableField(std::string_view name) {
  for (auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

// Needs no component, so a value can be checked before one exists.
std::string ComponentType::CheckField(std::string_view field, const FieldValue& value) const {
  const FieldInfo* info = FindField(field);
  if (!info) return fmt::format("unknown field \"{}\" of component type \"{}\"", field, name_);
  return CheckValue(*info, value);
}

std::string ComponentType::SetField(Component& component, std::string_view field,
                                    const FieldValue& value) const {
  if (std::string error = CheckField(field, value); !error.empty()) return error;
  // Cannot be null here, as CheckField has already refused unknown names.
  const FieldInfo* info = FindField(field);
  // The setter returns false when the component is not of the type this field belongs to.
  if (!info->set(component, value))
    return fmt::format("field \"{}\" of \"{}\" set on a component of type \"{}\"", field, name_,
                       component.TypeName());
  return {};
}

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry* registry = [] {
    auto* r = new ComponentRegistry();  // never destroyed: components may outlive static teardown
    // The registry is passed in because calling Global() from here would re-enter the
    // initialisation of the static.
    RegisterEngineComponents(*r);
    return r;
  }();
  return *registry;
}

ComponentType& ComponentRegistry::RegisterType(std::string name, ComponentType::Factory factory) {
  // The name is copied into the type here and moved only afterwards, when it becomes the key.
  auto type = std::make_unique<ComponentType>(name, std::move(factory));
  ComponentType& ref = *type;
  // Registering a name again replaces the earlier type. The returned reference stays valid as the
  // map grows, because the type lives on the heap.
  types_[std::move(name)] = std::move(type);
  return ref;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

// An unknown name gives null, so callers must test the result; otherwise they own the new
// component.
std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) const {
  const ComponentType* type = Find(name);
  return type ? type->Create() : nullptr;
}

std::vector<std::string> ComponentRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, type] : types_) out.push_back(name);
  return out;
}

}  // namespace engine
