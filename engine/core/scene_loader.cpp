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

struct FieldDesc {
  std::string name;
  FieldValue value;
  bool is_ref = false;
  const NodeDesc* ref = nullptr;  // resolved target; null for an explicit null
  std::string ref_path;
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
  mutable Node* built = nullptr;
};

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
  Parser(const ComponentRegistry& registry, std::string source)
      : registry_(registry), source_(std::move(source)) {}

  const std::string& Error() const { return error_; }

  bool ParseDocument(const Json& doc, std::vector<NodeDesc>& roots) {
    if (!doc.IsObject()) return Fail("", fmt::format("expected an object, got {}", JsonKind(doc)));
    if (!CheckMembers(doc, "", {"nodes"})) return false;
    auto it = doc.FindMember("nodes");
    if (it == doc.MemberEnd()) return Fail("", "missing member \"nodes\"");
    if (!ParseNodeList(it->value, "nodes", roots, /*depth=*/1)) return false;
    roots_ = &roots;
    for (auto& root : roots)
      if (!ResolveRefs(root)) return false;
    return true;
  }

 private:
  bool Fail(const std::string& path, const std::string& message) {
    if (error_.empty())
      error_ = fmt::format("{}: {}: {}", source_, path.empty() ? "(top level)" : path, message);
    return false;
  }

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

  bool ReadFloats(const Json& v, const std::string& path, size_t count, float* out) {
    if (!v.IsArray() || v.Size() != count)
      return Fail(path, fmt::format("expected an array of {} numbers", count));
    for (rapidjson::SizeType i = 0; i < count; ++i) {
      if (!v[i].IsNumber())
        return Fail(fmt::format("{}[{}]", path, i), fmt::format("expected a number, got {}", JsonKind(v[i])));
      double d = v[i].GetDouble();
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
    if (out.name.find('/') != std::string::npos)
      return Fail(Member(path, "name"), "a node name cannot hold '/'");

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
    out.present = true;
    struct Slot {
      const char* key;
      std::optional<Vec2>* target;
    };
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

  bool ParseComponent(const Json& v, const std::string& path, ComponentDesc& out) {
    if (!v.IsObject()) return Fail(path, fmt::format("expected a component object, got {}", JsonKind(v)));
    if (!CheckMembers(v, path, {"type", "enabled", "fields"})) return false;
    auto type = v.FindMember("type");
    if (type == v.MemberEnd()) return Fail(path, "missing member \"type\"");
    if (!type->value.IsString()) return Fail(Member(path, "type"), "expected a string");
    std::string_view type_name(type->value.GetString(), type->value.GetStringLength());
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
      if (!ParseFieldValue(m->value, field)) return false;
      const FieldInfo* info = out.type->FindField(field.name);
      if (info && m->value.IsNull() && info->kind != FieldKind::NodeRef)
        return Fail(field.json_path, fmt::format("expected {}, got null", FieldKindName(info->kind)));
      if (std::string error = out.type->CheckField(field.name, field.value); !error.empty())
        return Fail(field.json_path, error);
      out.fields.push_back(std::move(field));
    }
    return true;
  }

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
      out.is_ref = true;
      out.value = static_cast<Node*>(nullptr);
    } else {
      auto node = v.FindMember("node");
      if (v.MemberCount() != 1 || node == v.MemberEnd() || !node->value.IsString())
        return Fail(out.json_path,
                    "expected a boolean, number, string, array of numbers or {\"node\": \"path\"}");
      out.is_ref = true;
      out.ref_path.assign(node->value.GetString(), node->value.GetStringLength());
      out.value = static_cast<Node*>(nullptr);
    }
    return true;
  }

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

  bool ResolveRefs(NodeDesc& node) {
    for (auto& component : node.components)
      for (auto& field : component.fields) {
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
  const std::string source_;
  const std::vector<NodeDesc>* roots_ = nullptr;
  std::string error_;
};

Node* BuildNode(World& world, const NodeDesc& desc, Node* parent) {
  Node* node = Node::Create(world, desc.name, parent);
  desc.built = node;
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
  if (desc.rect.anchored_position) t.SetAnchoredPosition(*desc.rect.anchored_position);
  for (const auto& child : desc.children) BuildNode(world, child, node);
  return node;
}

void BuildComponents(const NodeDesc& desc) {
  for (const auto& cd : desc.components) {
    std::unique_ptr<Component> component = cd.type->Create();
    if (!component) {
      Log::Error(fmt::format("component type \"{}\" built nothing", cd.type->Name()));
      continue;
    }
    if (!cd.enabled) component->SetEnabled(false);
    for (const auto& field : cd.fields) {
      FieldValue value = field.is_ref ? FieldValue(field.ref ? field.ref->built : nullptr) : field.value;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, fmt::format("{}: cannot open the scene description", path.string())};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {{}, fmt::format("{}: cannot read the scene description", path.string())};
  return LoadString(world, text.str(), path.filename().string(), options);
}

SceneLoadResult SceneLoader::LoadString(World& world, std::string_view json, std::string_view source_name,
                                        const SceneLoadOptions& options) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    auto [line, column] = LineAndColumn(json, doc.GetErrorOffset());
    return {{},
            fmt::format("{}: invalid JSON at line {}, column {}: {}", source_name, line, column,
                        rapidjson::GetParseError_En(doc.GetParseError()))};
  }
  const ComponentRegistry& registry = options.registry ? *options.registry : ComponentRegistry::Global();
  Parser parser(registry, std::string(source_name));
  std::vector<NodeDesc> roots;
  if (!parser.ParseDocument(doc, roots)) return {{}, parser.Error()};
  if (options.parent)
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i].persistent)
        return {
            {},
            fmt::format("{}: nodes[{}].dontDestroyOnLoad: not possible under a parent node", source_name, i)};

  SceneLoadResult result;
  for (const auto& root : roots) result.roots.push_back(BuildNode(world, root, options.parent));
  for (const auto& root : roots) BuildComponents(root);
  return result;
}

}  // namespace engine
