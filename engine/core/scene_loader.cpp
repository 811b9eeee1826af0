/*
 * Turns a JSON scene description into live nodes and components in a World. LoadFile reads the
 * text and hands it to LoadString, which parses the JSON, has Parser check it into a tree of
 * NodeDesc, and then builds from that tree. Parser resolves node paths to NodeDesc pointers, and
 * BuildNode records the created node in its description, so BuildComponents can swap description
 * pointers for real ones. The whole node tree therefore has to exist before the first component is
 * built. An error found while checking returns a message and creates no nodes, whereas a failure
 * while building components is logged and the load goes on.
 */
#include "engine/core/scene_loader.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {
namespace {

using Json = rapidjson::Value;

// Far deeper than any real scene; keeps the recursive parse and build off the end of the stack.
constexpr int kMaxNodeDepth = 128;

struct NodeDesc;

// One listener call: on the target node itself ("SetActive") or on its component of a type,
// whose field `method` is set to the argument, or whose method `method` is called (no argument).
struct CallDesc {
  std::string target_path;
  // Filled by ResolveRefs with a pointer into the NodeDesc tree, so that tree must not be resized
  // or moved afterwards.
  const NodeDesc* target = nullptr;
  const ComponentType* type = nullptr;  // null: the node
  std::string method;
  FieldValue argument;
  // Set when the call has no argument and `method` names a registered method; `argument` then
  // keeps its default and goes unused.
  bool is_method = false;
  std::string json_path;
};

// One component field. For node references, reference lists and listener calls, `value` is a typed
// placeholder that lets CheckField judge the field during parsing; BuiltValue later makes the real
// value from `ref`, `refs` or `calls`. Other kinds carry their final value here.
struct FieldDesc {
  std::string name;
  FieldValue value;
  // True for an explicit null as well; ref_path then stays empty and ResolveRefs leaves `ref`
  // null.
  bool is_ref = false;
  const NodeDesc* ref = nullptr;  // resolved target; null for an explicit null
  std::string ref_path;
  bool is_ref_list = false;
  std::vector<std::string> ref_paths;  // empty entries are explicit nulls
  // Same length and order as ref_paths, so an explicit null keeps its slot in the built list.
  std::vector<const NodeDesc*> refs;
  std::vector<CallDesc> calls;
  // Place in the JSON, such as nodes[0].components[1].fields.speed, kept for errors that come up
  // after parsing, in ResolveRefs and BuildComponents.
  std::string json_path;
};

struct ComponentDesc {
  const ComponentType* type = nullptr;
  bool enabled = true;
  std::vector<FieldDesc> fields;
};

struct RectDesc {
  bool present = false;
  std::optional<Vec2> anchor_min, anchor_max, pivot, anchored_position, size_delta;
};

struct NodeDesc {
  std::string name;
  bool active = true;
  int layer = 0;
  bool persistent = false;
  std::optional<Vec3> position, rotation, scale;
  RectDesc rect;
  std::vector<ComponentDesc> components;
  std::vector<NodeDesc> children;
  // Mutable because BuildNode sets it through a const description. It is null until then, so
  // BuildComponents, BuiltValue and MakeCall may run only once the whole tree has been built.
  mutable Node* built = nullptr;
};

// Extends a JSON path for messages: "nodes[0]" and "name" give "nodes[0].name", while an empty
// path gives just "name", without a leading dot.
std::string Member(const std::string& path, std::string_view member) {
  return path.empty() ? std::string(member) : fmt::format("{}.{}", path, member);
}

const char* JsonKind(const Json& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return "a boolean";
  if (v.IsNumber()) return "a number";
  if (v.IsString()) return "a string";
  if (v.IsArray()) return "an array";
  return "an object";
}

// Checks a whole description and turns it into NodeDescs; stops at the first error.
class Parser {
 public:
  // Keeps references to the registry and the asset table, so both have to outlive the parser.
  Parser(const ComponentRegistry& registry, const AssetTable& assets, std::string source)
      : registry_(registry), assets_(assets), source_(std::move(source)) {}

  const std::string& Error() const { return error_; }

  // Works in two passes, because a reference may name a node that comes later in the JSON: first
  // the whole tree is parsed, then paths are resolved. The second pass stores pointers into
  // `roots`, so the caller must leave that vector and its nested ones unchanged until building is
  // done.
  bool ParseDocument(const Json& doc, std::vector<NodeDesc>& roots) {
    if (!doc.IsObject()) return Fail("", fmt::format("expected an object, got {}", JsonKind(doc)));
    if (!CheckMembers(doc, "", {"nodes"})) return false;
    auto it = doc.FindMember("nodes");
    if (it == doc.MemberEnd()) return Fail("", "missing member \"nodes\"");
    if (!ParseNodeList(it->value, "nodes", roots, /*depth=*/1)) return false;
    // FindByPath starts its search from roots_, so this has to come before the first ResolveRefs
    // call.
    roots_ = &roots;
    for (auto& root : roots)
      if (!ResolveRefs(root)) return false;
    return true;
  }

 private:
  // Returns false so that callers can write `return Fail(...)`, and keeps the first message if
  // called again. A result reads like "level.json: nodes[0].name: expected a non-empty string".
  bool Fail(const std::string& path, const std::string& message) {
    if (error_.empty())
      error_ = fmt::format("{}: {}: {}", source_, path.empty() ? "(top level)" : path, message);
    return false;
  }

  // Makes a misspelt member an error instead of silently dropping it. The caller must have checked
  // IsObject first, since RapidJSON asserts that when members are walked.
  bool CheckMembers(const Json& object, const std::string& path,
                    std::initializer_list<std::string_view> allowed) {
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
      std::string_view name(m->name.GetString(), m->name.GetStringLength());
      bool known = false;
      for (auto a : allowed) known = known || a == name;
      if (!known) return Fail(Member(path, name), "unknown member");
    }
    return true;
  }

  // On failure `out` may be partly written. ReadVec2 and ReadVec3 therefore read into a local
  // array and set their optional only after success.
  bool ReadFloats(const Json& v, const std::string& path, size_t count, float* out) {
    if (!v.IsArray() || v.Size() != count)
      return Fail(path, fmt::format("expected an array of {} numbers", count));
    for (rapidjson::SizeType i = 0; i < count; ++i) {
      if (!v[i].IsNumber())
        return Fail(fmt::format("{}[{}]", path, i), fmt::format("expected a number, got {}", JsonKind(v[i])));
      double d = v[i].GetDouble();
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // refused too. A number such as 1e39 is a fine double but does not fit a float, and is
      // reported instead of being converted.
      if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
        return Fail(fmt::format("{}[{}]", path, i), fmt::format("{} is out of range", d));
      out[i] = static_cast<float>(d);
    }
    return true;
  }

  bool ReadVec2(const Json& v, const std::string& path, std::optional<Vec2>& out) {
    float f[2];
    if (!ReadFloats(v, path, 2, f)) return false;
    out = Vec2{f[0], f[1]};
    return true;
  }

  bool ReadVec3(const Json& v, const std::string& path, std::optional<Vec3>& out) {
    float f[3];
    if (!ReadFloats(v, path, 3, f)) return false;
    out = Vec3{f[0], f[1], f[2]};
    return true;
  }

  bool ReadBool(const Json& v, const std::string& path, bool& out) {
    if (!v.IsBool()) return Fail(path, fmt::format("expected a boolean, got {}", JsonKind(v)));
    out = v.GetBool();
    return true;
  }

  // Roots are at depth 1, and ParseNode passes depth + 1 for children. A node at level 128 may
  // still have an empty "children" array, which arrives here with depth 129, but a single node
  // inside it is refused.
  bool ParseNodeList(const Json& v, const std::string& path, std::vector<NodeDesc>& out, int depth) {
    if (!v.IsArray()) return Fail(path, fmt::format("expected an array of nodes, got {}", JsonKind(v)));
    if (depth > kMaxNodeDepth && v.Size() > 0)
      return Fail(path, fmt::format("nodes nested deeper than {} levels", kMaxNodeDepth));
    out.resize(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
      if (!ParseNode(v[i], fmt::format("{}[{}]", path, i), out[i], depth)) return false;
    return true;
  }

  bool ParseNode(const Json& v, const std::string& path, NodeDesc& out, int depth) {
    const bool is_root = depth == 1;
    if (!v.IsObject()) return Fail(path, fmt::format("expected a node object, got {}", JsonKind(v)));
    if (!CheckMembers(v, path,
                      {"name", "active", "layer", "dontDestroyOnLoad", "position", "rotation", "scale",
                       "rect", "components", "children"}))
      return false;
    auto name = v.FindMember("name");
    if (name == v.MemberEnd()) return Fail(path, "missing member \"name\"");
    if (!name->value.IsString() || name->value.GetStringLength() == 0)
      return Fail(Member(path, "name"), "expected a non-empty string");
    out.name.assign(name->value.GetString(), name->value.GetStringLength());
    // FindByPath splits paths at '/', so a node with a slash in its name could not be reached by
    // any reference.
    if (out.name.find('/') != std::string::npos)
      return Fail(Member(path, "name"), "a node name cannot hold '/'");

    // CheckMembers has already refused other keys, so the chain needs no final else. "name"
    // matches no branch and passes with `ok` still true, having been read above.
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
      std::string_view key(m->name.GetString(), m->name.GetStringLength());
      std::string at = Member(path, key);
      const Json& value = m->value;
      bool ok = true;
      if (key == "active") {
        ok = ReadBool(value, at, out.active);
      } else if (key == "layer") {
        if (!value.IsInt()) return Fail(at, "expected a whole number");
        out.layer = value.GetInt();
      } else if (key == "dontDestroyOnLoad") {
        ok = ReadBool(value, at, out.persistent);
        // An explicit false is accepted on a child; just true is refused.
        if (ok && out.persistent && !is_root) return Fail(at, "only a root node can survive scene changes");
      } else if (key == "position") {
        ok = ReadVec3(value, at, out.position);
      } else if (key == "rotation") {
        ok = ReadVec3(value, at, out.rotation);
      } else if (key == "scale") {
        ok = ReadVec3(value, at, out.scale);
      } else if (key == "rect") {
        ok = ParseRect(value, at, out.rect);
      } else if (key == "components") {
        ok = ParseComponents(value, at, out.components);
      } else if (key == "children") {
        ok = ParseNodeList(value, at, out.children, depth + 1);
      }
      if (!ok) return false;
    }
    return true;
  }

  bool ParseRect(const Json& v, const std::string& path, RectDesc& out) {
    if (!v.IsObject()) return Fail(path, fmt::format("expected an object, got {}", JsonKind(v)));
    if (!CheckMembers(v, path, {"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta"}))
      return false;
    // Set even for an empty "rect" object, which is enough for BuildNode to turn the node into a
    // rect node.
    out.present = true;
    struct Slot {
      const char* key;
      std::optional<Vec2>* target;
    };
    // An absent key leaves its optional empty, and BuildNode then skips the matching setter.
    for (Slot s :
         {Slot{"anchorMin", &out.anchor_min}, Slot{"anchorMax", &out.anchor_max}, Slot{"pivot", &out.pivot},
          Slot{"anchoredPosition", &out.anchored_position}, Slot{"sizeDelta", &out.size_delta}}) {
      auto it = v.FindMember(s.key);
      if (it != v.MemberEnd() && !ReadVec2(it->value, Member(path, s.key), *s.target)) return false;
    }
    return true;
  }

  bool ParseComponents(const Json& v, const std::string& path, std::vector<ComponentDesc>& out) {
    if (!v.IsArray()) return Fail(path, fmt::format("expected an array of components, got {}", JsonKind(v)));
    out.resize(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
      if (!ParseComponent(v[i], fmt::format("{}[{}]", path, i), out[i])) return false;
    return true;
  }

  // Picks a parser for each field by the kind the component type declares, then has the type
  // itself check the name and value. Errors in names and types thus surface here, before a single
  // node exists, rather than when BuildComponents calls SetField.
  bool ParseComponent(const Json& v, const std::string& path, ComponentDesc& out) {
    if (!v.IsObject()) return Fail(path, fmt::format("expected a component object, got {}", JsonKind(v)));
    if (!CheckMembers(v, path, {"type", "enabled", "fields"})) return false;
    auto type = v.FindMember("type");
    if (type == v.MemberEnd()) return Fail(path, "missing member \"type\"");
    if (!type->value.IsString()) return Fail(Member(path, "type"), "expected a string");
    std::string_view type_name(type->value.GetString(), type->value.GetStringLength());
    // The pointer is borrowed from the registry and is used again while building, and by listener
    // calls long after the load.
    out.type = registry_.Find(type_name);
    if (!out.type) return Fail(Member(path, "type"), fmt::format("unknown component type \"{}\"", type_name));
    if (auto e = v.FindMember("enabled");
        e != v.MemberEnd() && !ReadBool(e->value, Member(path, "enabled"), out.enabled))
      return false;
    auto fields = v.FindMember("fields");
    if (fields == v.MemberEnd()) return true;
    std::string fields_path = Member(path, "fields");
    if (!fields->value.IsObject())
      return Fail(fields_path, fmt::format("expected an object, got {}", JsonKind(fields->value)));
    for (auto m = fields->value.MemberBegin(); m != fields->value.MemberEnd(); ++m) {
      FieldDesc field;
      field.name.assign(m->name.GetString(), m->name.GetStringLength());
      field.json_path = Member(fields_path, field.name);
      // Null for a name the type does not declare. Such a field still goes through
      // ParseFieldValue, and the verdict on its name is left to CheckField below.
      const FieldInfo* info = out.type->FindField(field.name);
      bool parsed = false;
      if (info && info->kind == FieldKind::NodeRefs) {
        parsed = ParseNodeRefs(m->value, field);
      } else if (info && info->kind == FieldKind::AssetRef) {
        parsed = ParseAsset(m->value, field, info->asset_kind);
      } else if (info && info->kind == FieldKind::Calls) {
        parsed = ParseCalls(m->value, field);
      } else {
        parsed = ParseFieldValue(m->value, field);
      }
      if (!parsed) return false;
      // ParseFieldValue turns null into a null node reference, since it does not know the declared
      // kind. Catching it here gives a message that speaks of null, the thing actually written in
      // the JSON.
      if (info && m->value.IsNull() && info->kind != FieldKind::NodeRef && info->kind != FieldKind::AssetRef)
        return Fail(field.json_path, fmt::format("expected {}, got null", FieldKindName(info->kind)));
      if (std::string error = out.type->CheckField(field.name, field.value); !error.empty())
        return Fail(field.json_path, error);
      out.fields.push_back(std::move(field));
    }
    return true;
  }

  // Chooses the value's type from the JSON alone, without looking at the declared kind, so it also
  // serves for call arguments. Whole numbers become doubles as well: 3 is stored as 3.0, and
  // whether a fraction is acceptable is decided by CheckField.
  bool ParseFieldValue(const Json& v, FieldDesc& out) {
    if (v.IsBool()) {
      out.value = v.GetBool();
    } else if (v.IsNumber()) {
      out.value = v.GetDouble();
    } else if (v.IsString()) {
      out.value = std::string(v.GetString(), v.GetStringLength());
    } else if (v.IsArray()) {
      std::vector<double> numbers;
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        if (!v[i].IsNumber())
          return Fail(fmt::format("{}[{}]", out.json_path, i),
                      fmt::format("expected a number, got {}", JsonKind(v[i])));
        numbers.push_back(v[i].GetDouble());
      }
      out.value = std::move(numbers);
    } else if (v.IsNull()) {
      // Null counts as a reference, which is how ParseCalls can refuse both null and {"node": ...}
      // by testing is_ref alone.
      out.is_ref = true;
      out.value = static_cast<Node*>(nullptr);
    } else {
      auto node = v.FindMember("node");
      if (v.MemberCount() != 1 || node == v.MemberEnd() || !node->value.IsString())
        return Fail(out.json_path,
                    "expected a boolean, number, string, array of numbers or {\"node\": \"path\"}");
      out.is_ref = true;
      out.ref_path.assign(node->value.GetString(), node->value.GetStringLength());
      // The node does not exist yet, so a null Node* stands in to give CheckField the right value
      // type; BuiltValue supplies the real pointer.
      out.value = static_cast<Node*>(nullptr);
    }
    return true;
  }

  // {"node": "path"} or null.
  bool ReadNodeRef(const Json& v, const std::string& path, std::string& out) {
    // An empty path stands for null from here on, which is why an empty "node" string is refused
    // below.
    if (v.IsNull()) {
      out.clear();
      return true;
    }
    auto node = v.IsObject() ? v.FindMember("node") : v.MemberEnd();
    if (!v.IsObject() || v.MemberCount() != 1 || node == v.MemberEnd() || !node->value.IsString() ||
        node->value.GetStringLength() == 0)
      return Fail(path, "expected {\"node\": \"path\"} or null");
    out.assign(node->value.GetString(), node->value.GetStringLength());
    return true;
  }

  bool ParseNodeRefs(const Json& v, FieldDesc& out) {
    if (!v.IsArray())
      return Fail(out.json_path, fmt::format("expected an array of node references, got {}", JsonKind(v)));
    out.is_ref_list = true;
    out.ref_paths.resize(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
      if (!ReadNodeRef(v[i], fmt::format("{}[{}]", out.json_path, i), out.ref_paths[i])) return false;
    // As many null pointers as there are entries, so CheckField sees a node list of the right
    // length before any node is built.
    out.value = std::vector<Node*>(v.Size(), nullptr);
    return true;
  }

  // {"audioClip" | "texture" | "sprite" | "material": "name"} from the asset table, or null.
  bool ParseAsset(const Json& v, FieldDesc& out, SceneAssetKind expected) {
    out.value = static_cast<Asset*>(nullptr);
    if (v.IsNull()) return true;
    static constexpr std::pair<std::string_view, SceneAssetKind> kKinds[] = {
        {"audioClip", SceneAssetKind::AudioClip},
        {"texture", SceneAssetKind::Texture},
        {"sprite", SceneAssetKind::Sprite},
        {"material", SceneAssetKind::Material}};
    // The member count is tested before MemberBegin is read, because an empty object has no first
    // member.
    if (!v.IsObject() || v.MemberCount() != 1 || !v.MemberBegin()->value.IsString())
      return Fail(out.json_path, "expected {\"audioClip\"|\"texture\"|\"sprite\"|\"material\": \"name\"} or null");
    std::string_view key(v.MemberBegin()->name.GetString(), v.MemberBegin()->name.GetStringLength());
    std::string_view name(v.MemberBegin()->value.GetString(), v.MemberBegin()->value.GetStringLength());
    const std::pair<std::string_view, SceneAssetKind>* kind = nullptr;
    for (const auto& k : kKinds)
      if (k.first == key) kind = &k;
    if (!kind) return Fail(Member(out.json_path, key), "unknown asset kind");
    // Comparing kinds before the lookup gives the more useful message: a "texture" given to a
    // sprite field is reported as the wrong kind, whether or not the table has a texture of that
    // name.
    if (kind->second != expected)
      return Fail(out.json_path, fmt::format("expected {}, got {}", SceneSceneAssetKindName(expected),
                                             SceneSceneAssetKindName(kind->second)));
    Asset* asset = assets_.Find(kind->second, name);
    if (!asset)
      return Fail(Member(out.json_path, key),
                  fmt::format("no {} \"{}\" in the asset table", SceneSceneAssetKindName(kind->second), name));
    // The asset already exists, so unlike a node reference its real pointer is stored at once and
    // BuiltValue passes it on as it is.
    out.value = asset;
    return true;
  }

  // [{"target": {"node": "path"}, "component": "Type", "method": "field", "argument": value}, ...];
  // without "component" the method is the node's "SetActive".
  bool ParseCalls(const Json& v, FieldDesc& out) {
    if (!v.IsArray())
      return Fail(out.json_path, fmt::format("expected an array of listener calls, got {}", JsonKind(v)));
    // Stays the field's value when the array is empty, so BuiltValue then sets an empty call list.
    out.value = SceneCalls{};
    out.calls.resize(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      CallDesc& call = out.calls[i];
      call.json_path = fmt::format("{}[{}]", out.json_path, i);
      const Json& c = v[i];
      if (!c.IsObject()) return Fail(call.json_path, fmt::format("expected a call object, got {}", JsonKind(c)));
      if (!CheckMembers(c, call.json_path, {"target", "component", "method", "argument"})) return false;
      auto target = c.FindMember("target");
      if (target == c.MemberEnd()) return Fail(call.json_path, "missing member \"target\"");
      if (!ReadNodeRef(target->value, Member(call.json_path, "target"), call.target_path)) return false;
      if (call.target_path.empty()) return Fail(Member(call.json_path, "target"), "a call needs a target node");
      auto method = c.FindMember("method");
      if (method == c.MemberEnd() || !method->value.IsString())
        return Fail(Member(call.json_path, "method"), "expected a string");
      call.method.assign(method->value.GetString(), method->value.GetStringLength());
      auto argument = c.FindMember("argument");
      auto component = c.FindMember("component");
      FieldDesc arg;
      arg.json_path = Member(call.json_path, "argument");
      // Leaving out the argument is allowed for one form, a registered method of a named component
      // type. `continue` skips the argument checks below, which do not apply to it; other calls
      // without an argument fail.
      if (argument == c.MemberEnd()) {
        if (component != c.MemberEnd() && component->value.IsString()) {
          std::string_view type_name(component->value.GetString(), component->value.GetStringLength());
          const ComponentType* type = registry_.Find(type_name);
          if (type && type->FindMethod(call.method)) {
            call.type = type;
            call.is_method = true;
            continue;
          }
        }
        return Fail(call.json_path, "missing member \"argument\"");
      }
      if (!ParseFieldValue(argument->value, arg)) return false;
      if (arg.is_ref)
        return Fail(arg.json_path, "a call takes a boolean, number, string or array of numbers");
      call.argument = std::move(arg.value);
      // With no component, call.type stays null, and MakeCall takes that to mean the node itself.
      // The boolean check matters there, because MakeCall reads the argument with std::get<bool>,
      // which throws on another type.
      if (component == c.MemberEnd()) {
        if (call.method != "SetActive")
          return Fail(Member(call.json_path, "method"),
                      fmt::format("a node has no method \"{}\" (only \"SetActive\")", call.method));
        if (!std::holds_alternative<bool>(call.argument))
          return Fail(arg.json_path, "expected a boolean");
        continue;
      }
      if (!component->value.IsString()) return Fail(Member(call.json_path, "component"), "expected a string");
      std::string_view type_name(component->value.GetString(), component->value.GetStringLength());
      call.type = registry_.Find(type_name);
      if (!call.type)
        return Fail(Member(call.json_path, "component"), fmt::format("unknown component type \"{}\"", type_name));
      // Fields are looked up before methods, so when a type has both under one name, a call with
      // an argument sets the field.
      const FieldInfo* field = call.type->FindField(call.method);
      if (!field && call.type->FindMethod(call.method))
        return Fail(arg.json_path, fmt::format("\"{}\" takes no argument", call.method));
      // These kinds need node or asset pointers or call lists, and an argument here can be just a
      // boolean, number, string or array of numbers.
      if (field && (field->kind == FieldKind::NodeRef || field->kind == FieldKind::NodeRefs ||
                    field->kind == FieldKind::AssetRef || field->kind == FieldKind::Calls))
        return Fail(Member(call.json_path, "method"),
                    fmt::format("\"{}\" takes {}: a call cannot set it", call.method, FieldKindName(field->kind)));
      // With a known field the argument is at fault; without one the name in "method" is, so the
      // error points at that member.
      if (std::string error = call.type->CheckField(call.method, call.argument); !error.empty())
        return Fail(field ? arg.json_path : Member(call.json_path, "method"), error);
    }
    return true;
  }

  // Walks down one level per path part, starting from the roots and not from the node that holds
  // the reference. For "UI/Play" the first round finds root "UI" and moves to its children, and
  // the second finds "Play" there and returns it. Among siblings of the same name the first wins,
  // with no backtracking: if two roots are called "UI", children of the second are never searched.
  // A trailing slash leaves an empty last part, which matches nothing because names are non-empty.
  const NodeDesc* FindByPath(std::string_view path) const {
    const std::vector<NodeDesc>* level = roots_;
    const NodeDesc* found = nullptr;
    size_t start = 0;
    while (true) {
      size_t slash = path.find('/', start);
      std::string_view part =
          path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      found = nullptr;
      for (const auto& n : *level)
        if (n.name == part) {
          found = &n;
          break;
        }
      if (!found || slash == std::string_view::npos) return found;
      level = &found->children;
      start = slash + 1;
    }
  }

  bool Resolve(const std::string& path, const std::string& json_path, const NodeDesc*& out) {
    out = FindByPath(path);
    if (!out) return Fail(json_path, fmt::format("no node \"{}\" in this scene description", path));
    return true;
  }

  // Recursion is bounded because ParseNodeList has already limited the depth. Explicit nulls are
  // skipped and keep their null pointer, while a path that finds no node fails the whole load.
  bool ResolveRefs(NodeDesc& node) {
    for (auto& component : node.components)
      for (auto& field : component.fields) {
        if (field.is_ref_list) {
          field.refs.assign(field.ref_paths.size(), nullptr);
          for (size_t i = 0; i < field.ref_paths.size(); ++i)
            if (!field.ref_paths[i].empty() &&
                !Resolve(field.ref_paths[i], fmt::format("{}[{}]", field.json_path, i), field.refs[i]))
              return false;
        }
        for (auto& call : field.calls)
          if (!Resolve(call.target_path, Member(call.json_path, "target"), call.target)) return false;
        if (!field.is_ref || field.ref_path.empty()) continue;
        field.ref = FindByPath(field.ref_path);
        if (!field.ref)
          return Fail(field.json_path,
                      fmt::format("no node \"{}\" in this scene description", field.ref_path));
      }
    for (auto& child : node.children)
      if (!ResolveRefs(child)) return false;
    return true;
  }

  const ComponentRegistry& registry_;
  const AssetTable& assets_;
  const std::string source_;
  const std::vector<NodeDesc>* roots_ = nullptr;
  std::string error_;
};

// Creates a node and its subtree, without components. Recording `built` here is what later lets
// references and calls find the node, even when they come from a node created before it.
Node* BuildNode(World& world, const NodeDesc& desc, Node* parent) {
  Node* node = Node::Create(world, desc.name, parent);
  desc.built = node;
  // Done before BuildComponents attaches anything, so components join a node that already has its
  // described active state and layer.
  if (!desc.active) node->SetActive(false);
  node->SetLayer(desc.layer);
  if (desc.persistent) node->DontDestroyOnLoad();
  Transform& t = node->GetTransform();
  if (desc.rotation) t.SetLocalEulerAngles(*desc.rotation);
  if (desc.scale) t.SetLocalScale(*desc.scale);
  // Anchors before the position: the local position of a rect node is measured from its anchors.
  if (desc.rect.present) {
    t.MakeRect();
    if (desc.rect.anchor_min) t.SetAnchorMin(*desc.rect.anchor_min);
    if (desc.rect.anchor_max) t.SetAnchorMax(*desc.rect.anchor_max);
    if (desc.rect.pivot) t.SetPivot(*desc.rect.pivot);
    if (desc.rect.size_delta) t.SetSizeDelta(*desc.rect.size_delta);
    // MakeRect kept the node where it was, measured from the default anchors; a description
    // that gives no position means the default anchored position (0, 0) under its own anchors.
    if (!desc.position && !desc.rect.anchored_position) t.SetAnchoredPosition({0, 0});
  }
  if (desc.position) t.SetLocalPosition(*desc.position);
  // Applied last, so when a description gives both positions the anchored one has the final word.
  if (desc.rect.anchored_position) t.SetAnchoredPosition(*desc.rect.anchored_position);
  for (const auto& child : desc.children) BuildNode(world, child, node);
  return node;
}

SceneCall MakeCall(const CallDesc& call) {
  // Copies the method name and argument, since the description tree is gone once LoadString
  // returns, while the call may run much later. `type` is copied just as a pointer, so the
  // component type has to outlive the call.
  return [target = Ref<Node>(call.target->built), type = call.type, method = call.method,
          argument = call.argument, is_method = call.is_method] {
    Node* node = target.Get();
    if (!node) return;  // the target is gone: nothing left to call
    if (!type) {
      node->SetActive(std::get<bool>(argument));
      return;
    }
    // Looked up anew on each call, so a component removed or replaced since loading is dealt with
    // here and no stale pointer is kept.
    Component* component = node->GetComponent(type->Name());
    if (!component) {
      Log::Error(fmt::format("scene call {}.{}: \"{}\" has no {}", type->Name(), method, node->Name(), type->Name()));
      return;
    }
    if (is_method) {
      if (const ComponentType::MethodInfo* m = type->FindMethod(method)) m->call(*component);
      return;
    }
    // The argument passed CheckField during parsing, but a call has no caller to return an error
    // to, so a refusal by SetField is logged.
    if (std::string error = type->SetField(*component, method, argument); !error.empty())
      Log::Error(fmt::format("scene call {}.{}: {}", type->Name(), method, error));
  };
}

// Makes the value that SetField receives, once BuildNode has filled `built` throughout the tree. A
// null reference stays null, both alone and inside a list, so list positions match the JSON.
FieldValue BuiltValue(const FieldDesc& field) {
  if (field.is_ref) return field.ref ? field.ref->built : nullptr;
  if (field.is_ref_list) {
    std::vector<Node*> nodes;
    for (const NodeDesc* ref : field.refs) nodes.push_back(ref ? ref->built : nullptr);
    return nodes;
  }
  if (!field.calls.empty()) {
    SceneCalls calls;
    for (const auto& call : field.calls) calls.push_back(MakeCall(call));
    return calls;
  }
  return field.value;
}

// Runs as a separate pass after BuildNode has finished with all roots, because a field here may
// refer to a node in another root's tree.
void BuildComponents(const NodeDesc& desc) {
  for (const auto& cd : desc.components) {
    std::unique_ptr<Component> component = cd.type->Create();
    if (!component) {
      Log::Error(fmt::format("component type \"{}\" built nothing", cd.type->Name()));
      continue;
    }
    // The enabled flag and the fields are set before Attach, so the component is already
    // configured when it joins its node.
    if (!cd.enabled) component->SetEnabled(false);
    for (const auto& field : cd.fields) {
      FieldValue value = BuiltValue(field);
      // A refused field is logged and the rest are still applied; the component is attached either
      // way.
      if (std::string error = cd.type->SetField(*component, field.name, value); !error.empty())
        Log::Error(fmt::format("{}: {}", field.json_path, error));
    }
    desc.built->Attach(std::move(component));
  }
  for (const auto& child : desc.children) BuildComponents(child);
}

std::pair<size_t, size_t> LineAndColumn(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

SceneLoadResult SceneLoader::LoadFile(World& world, const std::filesystem::path& path,
                                      const SceneLoadOptions& options) {
  // Binary mode keeps the bytes as they are on disk, so the parser's error offset fits the text
  // without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, fmt::format("{}: cannot open the scene description", path.string())};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {{}, fmt::format("{}: cannot read the scene description", path.string())};
  return LoadString(world, text.str(), path.filename().string(), options);
}

// Checks everything that can be checked before touching the node tree, so the error returns below
// leave no half-built scene behind.
SceneLoadResult SceneLoader::LoadString(World& world, std::string_view json, std::string_view source_name,
                                        const SceneLoadOptions& options) {
  rapidjson::Document doc;
  // The iterative parser does not recurse on nested values, so very deep JSON cannot use up the
  // call stack before the kMaxNodeDepth check is reached.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    auto [line, column] = LineAndColumn(json, doc.GetErrorOffset());
    return {{},
            fmt::format("{}: invalid JSON at line {}, column {}: {}", source_name, line, column,
                        rapidjson::GetParseError_En(doc.GetParseError()))};
  }
  const ComponentRegistry& registry = options.registry ? *options.registry : ComponentRegistry::Global();
  Parser parser(registry, world.Service<AssetTable>(), std::string(source_name));
  std::vector<NodeDesc> roots;
  if (!parser.ParseDocument(doc, roots)) return {{}, parser.Error()};
  // Parser sees just the JSON and accepts the flag on any root. With a parent given, those roots
  // become children, so the flag is refused here, still before anything is built.
  if (options.parent)
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i].persistent)
        return {
            {},
            fmt::format("{}: nodes[{}].dontDestroyOnLoad: not possible under a parent node", source_name, i)};

  SceneLoadResult result;
  // Two separate loops: merging them would build components of the first root while `built` is
  // still null in the later ones, turning references to those into null.
  for (const auto& root : roots) result.roots.push_back(BuildNode(world, root, options.parent));
  for (const auto& root : roots) BuildComponents(root);
  return result;
}

}  // namespace engine
