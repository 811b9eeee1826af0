/*
 * Loads JSON scene descriptions into a world and checks either the nodes, components and fields
 * that come out or the error text that comes back. The fixture registers one component type, whose
 * setters copy each kind of field into a plain member, so a test can load first and read the
 * members afterwards. Text goes through the fixture's loading helper under a made-up file name;
 * two tests also load by path. Listener calls are stored on the component during the load and run
 * later by the test, against targets that may have gone by then. Bad descriptions share one world,
 * which must still be empty at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conch_testing/temp_dir.h"
#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Receives one field of each kind the registry offers and keeps the value as it came, so a test
// can compare it directly. The counters record lifecycle and method calls, which leave no other
// trace.
class Marker : public Component {
 public:
  std::string label;
  double speed = 0;
  bool fast = false;
  std::vector<double> path;
  Node* target = nullptr;
  std::vector<Node*> targets;
  AudioClip* clip = nullptr;
  // Holds the loaded calls as ready-made callables: each already carries its target, method and
  // argument, so running one takes no parameters. The component keeps its own copy, and the tests
  // use that after loading is done.
  SceneCalls on_fire;
  // Goes up only through the registered Fire method, so it counts calls made without an argument.
  int fired = 0;
  // What OnCreate saw: the fields are set before the component is attached.
  std::string label_at_create;
  // Stays 0 while the component is disabled or its node is inactive in the hierarchy, which is how
  // the tests tell a built component from a running one.
  int enables = 0;

 protected:
  // Copies label at this moment because label itself, read after the load, could not show whether
  // it was set before or after creation.
  void OnCreate() override { label_at_create = label; }
  void OnEnable() override { ++enables; }
};

class SceneLoaderTest : public ::testing::Test {
 protected:
  SceneLoaderTest() {
    // The names given here are the ones the JSON must use, and they need not match the member:
    // onFire fills on_fire. Fire is registered as a method and not as a field, so a listener call
    // can name it but a "fields" object cannot. An error case below pins that difference.
    registry_.Register<Marker>("Marker")
        .String("label", [](Marker& m, const std::string& v) { m.label = v; })
        .Number("speed", [](Marker& m, double v) { m.speed = v; })
        .Bool("fast", [](Marker& m, bool v) { m.fast = v; })
        .Numbers("path", 0, 0, [](Marker& m, const std::vector<double>& v) { m.path = v; })
        .NodeRef("target", [](Marker& m, Node* n) { m.target = n; })
        .NodeRefs("targets", [](Marker& m, const std::vector<Node*>& v) { m.targets = v; })
        .AssetRef<AudioClip>("clip", [](Marker& m, AudioClip* c) { m.clip = c; })
        .Calls("onFire", [](Marker& m, const SceneCalls& c) { m.on_fire = c; })
        .Method("Fire", [](Marker& m) { ++m.fired; });
    // The options keep a pointer, not a copy, so the registry has to stay alive for as long as
    // loads use these options.
    options_.registry = &registry_;
    world_.Service<AssetTable>().Add<AudioClip>("click");
    // The sprite exists so that a clip field pointing at it fails for being the wrong kind of
    // asset, and not because the name is unknown.
    world_.Service<AssetTable>().Add<Sprite>("icon");
  }
  // The name "test.json" stands in for a path and opens the error messages, which is why some
  // expected errors below begin with it. The options are read at call time, so a test may change
  // them, such as setting a parent, before calling this.
  SceneLoadResult Load(const std::string& json) {
    return SceneLoader::LoadString(world_, json, "test.json", options_);
  }

  ComponentRegistry registry_;
  SceneLoadOptions options_;
  // Declared last, so it is destroyed first, while the registry and the options still exist.
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
};

// Covers the whole path from a file on disk to live components: placement in scenes, transforms,
// rect data, activity and fields.
TEST_F(SceneLoaderTest, BuildsNodesComponentsAndFieldsFromAFile) {
  conch_testing::TempDir dir;
  conch_testing::WriteFile(dir / "start.json", R"({
    "nodes": [
      {"name": "Startup", "dontDestroyOnLoad": true,
       "components": [{"type": "Marker", "fields": {"label": "boot", "target": {"node": "Panel/Body/Deep"}}}]},
      {"name": "Panel", "layer": 5, "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
       "components": [{"type": "Marker", "enabled": false, "fields": {"speed": 1.5, "fast": true, "path": [1, 2, 3.5]}}],
       "children": [
         {"name": "Body", "active": false,
          "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-10, -10], "anchoredPosition": [4, 0]},
          "children": [{"name": "Deep", "components": [{"type": "Marker", "fields": {"target": null}}]}]},
         {"name": "Second"}
       ]}
    ]
  })");
  SceneLoadResult result = SceneLoader::LoadFile(world_, dir / "start.json", options_);
  ASSERT_TRUE(result.Ok()) << result.error;
  // Roots come back in file order, wherever they were placed: index 0 lives in the persistent
  // scene and index 1 in the active one.
  ASSERT_EQ(result.roots.size(), 2u);

  Node* startup = result.roots[0];
  // "dontDestroyOnLoad" puts the node in the persistent scene, so looking for it among the active
  // scene's roots would miss it.
  EXPECT_EQ(startup->GetScene(), &world_.PersistentScene());
  Node* panel = world_.ActiveScene().FindRoot("Panel");
  ASSERT_EQ(panel, result.roots[1]);
  EXPECT_EQ(panel->Layer(), 5);
  EXPECT_EQ(panel->GetTransform().LocalPosition(), (Vec3{1, 2, 3}));
  // The angle is stored as a rotation and converted back, so it is compared with a tolerance.
  // Position and scale are kept as given and compared exactly.
  EXPECT_NEAR(panel->GetTransform().LocalEulerAngles().y, 90, 1e-3);
  EXPECT_EQ(panel->GetTransform().LocalScale(), (Vec3{2, 2, 2}));
  ASSERT_EQ(panel->ChildCount(), 2u);
  EXPECT_EQ(panel->Child(1)->Name(), "Second");

  Node* body = panel->Find("Body");
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->ActiveSelf());
  // Having a "rect" member is what turns the node's transform into a rect transform.
  EXPECT_TRUE(body->GetTransform().IsRect());
  EXPECT_EQ(body->GetTransform().SizeDelta(), (Vec2{-10, -10}));
  EXPECT_EQ(body->GetTransform().AnchoredPosition(), (Vec2{4, 0}));

  auto* boot = startup->GetComponent<Marker>();
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->label_at_create, "boot");
  EXPECT_EQ(boot->target, panel->Find("Body/Deep"));  // a reference to a node built later
  EXPECT_EQ(boot->enables, 1);

  auto* panel_marker = panel->GetComponent<Marker>();
  // A component switched off in the file is still created and still gets its fields; only OnEnable
  // is held back, as the zero count shows.
  EXPECT_FALSE(panel_marker->Enabled());
  EXPECT_EQ(panel_marker->enables, 0);
  EXPECT_EQ(panel_marker->speed, 1.5);
  EXPECT_TRUE(panel_marker->fast);
  EXPECT_EQ(panel_marker->path, (std::vector<double>{1, 2, 3.5}));

  auto* deep = panel->Find("Body/Deep")->GetComponent<Marker>();
  // An explicit null is a valid node reference and means no node. The number field speed is
  // stricter: null there is one of the errors listed below.
  EXPECT_EQ(deep->target, nullptr);
  EXPECT_EQ(deep->enables, 0);  // its node is inactive in the hierarchy
}

// With a parent set, the described top-level nodes become its children instead of scene roots.
TEST_F(SceneLoaderTest, BuildsUnderAParentNode) {
  Node* holder = Node::Create(world_, "holder");
  options_.parent = holder;
  SceneLoadResult result = Load(R"({"nodes": [{"name": "a"}, {"name": "b"}]})");
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(holder->ChildCount(), 2u);
  // The result still lists the nodes as roots, in file order, even though they now have a parent.
  EXPECT_EQ(holder->Find("b"), result.roots[1]);
  // The one root is holder itself; neither a nor b was added beside it.
  EXPECT_EQ(world_.ActiveScene().RootCount(), 1u);
}

// Each case has one mistake, and the message must say where it is by its path inside the JSON.
TEST_F(SceneLoaderTest, ErrorsNameTheJsonPathAndBuildNothing) {
  struct Case {
    const char* json;
    // A fragment to look for in the message, not the whole of it. It can therefore begin at the
    // file name, at a node or at a field.
    const char* error;
  };
  const Case cases[] = {
      {R"({"nodes": [{"name": "a",}]})", "test.json: invalid JSON at line 1, column 25"},
      {"{\"nodes\": [\n  {\"name\": \"a\"\n]}", "test.json: invalid JSON at line 3, column 1"},
      {R"([1])", "test.json: (top level): expected an object, got an array"},
      {R"({})", "(top level): missing member \"nodes\""},
      {R"({"nodes": [], "extra": 1})", "test.json: extra: unknown member"},
      {R"({"nodes": [{"active": true}]})", "nodes[0]: missing member \"name\""},
      {R"({"nodes": [{"name": "a", "colour": 1}]})", "nodes[0].colour: unknown member"},
      {R"({"nodes": [{"name": "a", "position": [1, 2]}]})",
       "nodes[0].position: expected an array of 3 numbers"},
      {R"({"nodes": [{"name": "a", "active": "yes"}]})", "nodes[0].active: expected a boolean, got a string"},
      {R"({"nodes": [{"name": "a", "layer": 1.5}]})", "nodes[0].layer: expected a whole number"},
      {R"({"nodes": [{"name": "a", "children": [{"name": "b", "dontDestroyOnLoad": true}]}]})",
       "nodes[0].children[0].dontDestroyOnLoad: only a root node"},
      {R"({"nodes": [{"name": "a", "rect": {"pivot": [0.5, "x"]}}]})",
       "nodes[0].rect.pivot[1]: expected a number, got a string"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Nope"}]}]})",
       "nodes[0].components[0].type: unknown component type \"Nope\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"lable": "x"}}]}]})",
       "nodes[0].components[0].fields.lable: unknown field \"lable\" of component type \"Marker\""},
      {R"({"nodes": [{"name": "a", "children": [{"name": "b", "components": [{"type": "Marker", "fields": {"speed": "fast"}}]}]}]})",
       "nodes[0].children[0].components[0].fields.speed: expected a number, got a string"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"speed": null}}]}]})",
       "fields.speed: expected a number, got null"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"path": [1, true]}}]}]})",
       "fields.path[1]: expected a number, got a boolean"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"target": "a"}}]}]})",
       "fields.target: expected a node reference, got a string"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"target": {"node": "a/missing"}}}]}]})",
       "fields.target: no node \"a/missing\" in this scene description"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"label": {"text": "x"}}}]}]})",
       "fields.label: expected a boolean, number, string, array of numbers or {\"node\": \"path\"}"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"targets": {"node": "a"}}}]}]})",
       "fields.targets: expected an array of node references, got an object"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"targets": [{"node": "a"}, 3]}}]}]})",
       "fields.targets[1]: expected {\"node\": \"path\"} or null"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"targets": [{"node": "a/b"}]}}]}]})",
       "fields.targets[0]: no node \"a/b\" in this scene description"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"clip": {"audioClip": "boom"}}}]}]})",
       "fields.clip.audioClip: no audio clip \"boom\" in the asset table"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"clip": {"sprite": "icon"}}}]}]})",
       "fields.clip: expected audio clip, got sprite"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"clip": {"sound": "click"}}}]}]})",
       "fields.clip.sound: unknown asset kind"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"clip": "click"}}]}]})",
       "fields.clip: expected {\"audioClip\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"method": "SetActive", "argument": true}]}}]}]})",
       "fields.onFire[0]: missing member \"target\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "method": "Hide", "argument": true}]}}]}]})",
       "fields.onFire[0].method: a node has no method \"Hide\" (only \"SetActive\")"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "method": "SetActive", "argument": 1}]}}]}]})",
       "fields.onFire[0].argument: expected a boolean"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "method": "SetActive"}]}}]}]})",
       "fields.onFire[0]: missing member \"argument\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "speed", "argument": "x"}]}}]}]})",
       "fields.onFire[0].argument: expected a number, got a string"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "sped", "argument": 1}]}}]}]})",
       "fields.onFire[0].method: unknown field \"sped\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "target", "argument": 1}]}}]}]})",
       "fields.onFire[0].method: \"target\" takes a node reference: a call cannot set it"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "Fire", "argument": true}]}}]}]})",
       "fields.onFire[0].argument: \"Fire\" takes no argument"},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "Fier"}]}}]}]})",
       "fields.onFire[0]: missing member \"argument\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Marker", "method": "speed"}]}}]}]})",
       "fields.onFire[0]: missing member \"argument\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"Fire": []}}]}]})",
       "fields.Fire: unknown field \"Fire\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "a"}, "component": "Nope", "method": "x", "argument": 1}]}}]}]})",
       "fields.onFire[0].component: unknown component type \"Nope\""},
      {R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"onFire": [{"target": {"node": "z"}, "method": "SetActive", "argument": true}]}}]}]})",
       "fields.onFire[0].target: no node \"z\" in this scene description"},
      {R"({"nodes": [{"name": "a", "position": [0, 1e39, 0]}]})",
       "nodes[0].position[1]: 1e+39 is out of range"},
      {R"({"nodes": [{"name": "a", "rect": {"sizeDelta": [-1e300, 0]}}]})",
       "nodes[0].rect.sizeDelta[0]: -1e+300 is out of range"},
  };
  for (const auto& c : cases) {
    // Adds the JSON text to a failure, which would otherwise not show which case broke.
    SCOPED_TRACE(c.json);
    SceneLoadResult result = Load(c.json);
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_TRUE(result.roots.empty());
  }
  // The world was shared by all the cases, so a node left behind by any one of them would be
  // counted here. Both scenes are checked because a root can be placed in either.
  EXPECT_EQ(world_.ActiveScene().RootCount(), 0u);
  EXPECT_EQ(world_.PersistentScene().RootCount(), 0u);

  // When the file cannot be opened, the message starts with the path as it was passed in.
  SceneLoadResult missing = SceneLoader::LoadFile(world_, "/nonexistent/start.json", options_);
  EXPECT_NE(missing.error.find("/nonexistent/start.json: cannot open the scene description"),
            std::string::npos)
      << missing.error;
}

// Follows listener calls from loading, through running, to targets that have lost their component
// or have been destroyed.
TEST_F(SceneLoaderTest, NodeListsAssetsAndListenerCalls) {
  // Paths start at a root of the description, so "b/c" is the child c of root b. Node a refers
  // forward to b and c and also to itself. The calls to label and speed name fields: such a call
  // runs the field's setter with the stored argument.
  SceneLoadResult result = Load(R"({"nodes": [
    {"name": "a", "components": [{"type": "Marker", "fields": {
       "targets": [{"node": "b/c"}, null, {"node": "a"}],
       "clip": {"audioClip": "click"},
       "onFire": [{"target": {"node": "b"}, "method": "SetActive", "argument": false},
                  {"target": {"node": "b/c"}, "component": "Marker", "method": "label", "argument": "fired"},
                  {"target": {"node": "b/c"}, "component": "Marker", "method": "speed", "argument": 2.5},
                  {"target": {"node": "b/c"}, "component": "Marker", "method": "Fire"}]}}]},
    {"name": "b", "children": [{"name": "c", "components": [{"type": "Marker", "fields": {"clip": null}}]}]}
  ]})");
  ASSERT_TRUE(result.Ok()) << result.error;
  Node* a = result.roots[0];
  Node* b = result.roots[1];
  Node* c = b->Find("c");
  auto* marker = a->GetComponent<Marker>();
  // A null in the list keeps its place, so the other entries do not move up.
  EXPECT_EQ(marker->targets, (std::vector<Node*>{c, nullptr, a}));
  // Compares pointers: the field must hold the very object in the asset table, not another clip of
  // that name.
  EXPECT_EQ(marker->clip, world_.Service<AssetTable>().Find(SceneAssetKind::AudioClip, "click"));
  EXPECT_EQ(c->GetComponent<Marker>()->clip, nullptr);

  ASSERT_EQ(marker->on_fire.size(), 4u);
  // The first call deactivates b, which makes c inactive in the hierarchy too. The three calls
  // after it must still reach c's component.
  for (const auto& call : marker->on_fire) call();
  EXPECT_FALSE(b->ActiveSelf());
  EXPECT_EQ(c->GetComponent<Marker>()->label, "fired");
  EXPECT_EQ(c->GetComponent<Marker>()->speed, 2.5);
  // A call without an argument runs the method the type registered, on the target's component only.
  EXPECT_EQ(c->GetComponent<Marker>()->fired, 1);
  EXPECT_EQ(marker->fired, 0);

  // A destroyed target is skipped; a target that lost its component logs one error.
  Object::Destroy(c->GetComponent<Marker>());
  // The destruction has to be carried out before the calls run again, hence the tick.
  world_.Tick();
  // Capturing starts only now, so the entry count at the end covers the calls from here on.
  ScopedLogCapture log;
  // Index 1 is the label call and index 3 the Fire call: one with an argument and one without, and
  // both must report the lost component.
  marker->on_fire[1]();
  EXPECT_EQ(log.Sink().Count("scene call Marker.label: \"c\" has no Marker"), 1u);
  marker->on_fire[3]();
  EXPECT_EQ(log.Sink().Count("scene call Marker.Fire: \"c\" has no Marker"), 1u);
  Object::Destroy(b);
  world_.Tick();
  // All four targets are b or its child c, so destroying b silences every call.
  for (const auto& call : marker->on_fire) call();
  // The two entries are the errors logged above; the skipped calls added none.
  EXPECT_EQ(log.Sink().Entries().size(), 2u);
}

// Tries two kinds of depth: arrays inside one field value, and nodes inside nodes.
TEST_F(SceneLoaderTest, DeepNestingIsAnErrorNotACrash) {
  // Nested far past any real scene: the parser must not recurse once per level.
  std::string arrays = R"({"nodes": [{"name": "a", "components": [{"type": "Marker", "fields": {"path": )" +
                       std::string(200000, '[') + std::string(200000, ']') + "}}]}]}";
  // The brackets are balanced, so this is well-formed JSON. The load must get through parsing and
  // then fail on the field's type, since the first element of path is an array and not a number.
  SceneLoadResult deep_value = Load(arrays);
  // The message is cut to 200 characters on failure, as it could otherwise be very long.
  EXPECT_NE(deep_value.error.find("fields.path[0]: expected a number, got an array"), std::string::npos)
      << deep_value.error.substr(0, 200);

  std::string nodes = R"({"nodes": [)";
  // Far above the limit of 128 levels that the expected error names.
  const int depth = 3000;
  for (int i = 0; i < depth; ++i) nodes += R"({"name": "n", "children": [)";
  for (int i = 0; i < depth; ++i) nodes += "]}";
  // Closes the outer list and object. With a depth of 1 the text would be {"nodes": [{"name": "n",
  // "children": []}]}, so the innermost node has an empty child list.
  nodes += "]}";
  SceneLoadResult deep_nodes = Load(nodes);
  EXPECT_NE(deep_nodes.error.find("nodes nested deeper than 128"), std::string::npos)
      << deep_nodes.error.substr(0, 200);
  // The levels within the limit must not be built either.
  EXPECT_EQ(world_.ActiveScene().RootCount(), 0u);
}

}  // namespace
}  // namespace engine
