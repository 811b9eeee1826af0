#pragma once
// Scene descriptions: JSON files that build nodes and their components into a world.
//
//   {
//     "nodes": [
//       {
//         "name": "LoadingPanel",             required
//         "active": true,                     default true
//         "layer": 5,                         default 0
//         "dontDestroyOnLoad": false,         roots only: move to the persistent scene
//         "position": [0, 0, 0],              local position
//         "rotation": [0, 0, 0],              local Euler angles in degrees
//         "scale": [1, 1, 1],                 local scale
//         "rect": {                           makes a rect node; every member optional
//           "anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0.5, 0.5],
//           "anchoredPosition": [0, 0], "sizeDelta": [0, 0]
//         },
//         "components": [
//           {"type": "Canvas", "enabled": true, "fields": {"sortingOrder": 0}},
//           {"type": "Slider", "fields": {"value": 0, "fillRect": {"node": "LoadingPanel/Slider/Fill"}}}
//         ],
//         "children": [ ...nodes... ]
//       }
//     ]
//   }
//
// Field values are booleans, numbers, strings, arrays of numbers, or node references
// {"node": "root/child/..."}: a path whose first name is a root node of the same description
// (null for no node). By the field's kind there are also
//   arrays of node references   [{"node": "UI/a"}, null, {"node": "UI/b"}]
//   assets                      {"audioClip": "click"} (or "texture", "sprite", "material"), null:
//                               found by kind and name in the world's AssetTable when loading
//   listener calls              [{"target": {"node": "UI/panel"}, "method": "SetActive", "argument": false},
//                                {"target": {"node": "UI/t"}, "component": "Toggle", "method": "isOn",
//                                 "argument": true}]
//                               each sets a plain field (boolean, number, string, numbers) of the
//                               target's component of that type, or calls the node's SetActive;
//                               without "argument", a call names a method the type registered
//                               (ComponentTypeBuilder::Method) and calls it;
//                               the component adds them as persistent listeners of its event. A
//                               call whose target is gone does nothing; one whose component is
//                               missing logs an error. Calls keep a pointer to the component
//                               type: the registry must outlive the built scene.
// Every member is checked before anything is built: bad JSON, unknown members,
// unknown component types or fields, wrong value types, assets missing from the table, transform numbers
// beyond a float's range, nodes nested more than 128 deep and references to missing nodes are errors naming
// the file and the JSON path ("start.json: nodes[0].components[1].fields.value: expected a number, got a
// string"), and a failed load builds nothing.
//
// Building: all nodes first (hierarchy, activity, layer, transform, rect data, in document order),
// then the components in document order, depth first. Each component gets its fields and its
// enabled flag before it is attached, so OnCreate already sees them. Frame-loop thread only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ComponentRegistry;
class Node;
class World;

struct SceneLoadOptions {
  // Builds the description's roots under this node instead of the world's active scene.
  Node* parent = nullptr;
  // Null means ComponentRegistry::Global().
  const ComponentRegistry* registry = nullptr;
};

struct SceneLoadResult {
  std::vector<Node*> roots;  // the nodes built for the description's roots, in order
  std::string error;         // empty on success
  bool Ok() const { return error.empty(); }
};

class SceneLoader {
 public:
  static SceneLoadResult LoadFile(World& world, const std::filesystem::path& path,
                                  const SceneLoadOptions& options = {});
  // `source_name` names the text in error messages.
  static SceneLoadResult LoadString(World& world, std::string_view json,
                                    std::string_view source_name = "<scene>",
                                    const SceneLoadOptions& options = {});
};

}  // namespace engine
