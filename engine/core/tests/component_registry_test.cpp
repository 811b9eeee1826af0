/*
 * Checks that a component registry creates components by type name and sets their fields from
 * loosely typed values. The first two tests fill a local registry through RegisterProbe, one
 * setting values that fit and the other values that must be refused with a message. The last walks
 * the global registry and attaches a component of each registered type to a node to compare names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {
namespace {

class Base : public Component {
 public:
  bool flag = false;
};

class Probe : public Base {
 public:
  double number = 0;
  int whole = 0;
  std::string text;
  Vec2 size;
  Color tint;
};

class Other : public Component {};

// Base is registered first because Inherit needs its type; this is what makes "flag" settable on a
// Probe.
ComponentTypeBuilder<Probe> RegisterProbe(ComponentRegistry& registry) {
  auto& base = registry.Register<Base>("Base").Bool("flag", [](Base& b, bool v) { b.flag = v; }).Type();
  return registry.Register<Probe>("Probe")
      .Inherit(base)
      .Number("number", [](Probe& p, double v) { p.number = v; })
      .Integer("whole", [](Probe& p, int v) { p.whole = v; })
      .String("text", [](Probe& p, const std::string& v) { p.text = v; })
      .Vector2("size", [](Probe& p, Vec2 v) { p.size = v; })
      .ColorField("tint", [](Probe& p, Color v) { p.tint = v; });
}

TEST(ComponentRegistryTest, CreatesByNameAndSetsTypedFields) {
  ComponentRegistry registry;
  RegisterProbe(registry);
  EXPECT_EQ(registry.Create("Missing"), nullptr);
  auto component = registry.Create("Probe");
  ASSERT_NE(component, nullptr);
  auto* probe = dynamic_cast<Probe*>(component.get());
  ASSERT_NE(probe, nullptr);
  const ComponentType& type = *registry.Find("Probe");

  EXPECT_EQ(type.SetField(*probe, "flag", true), "");  // inherited from Base
  EXPECT_EQ(type.SetField(*probe, "number", 2.5), "");
  // Numbers arrive as doubles, so an integer field accepts -7.0, which has no fraction; the next
  // test shows 1.5 being refused.
  EXPECT_EQ(type.SetField(*probe, "whole", -7.0), "");
  EXPECT_EQ(type.SetField(*probe, "text", std::string("hi")), "");
  EXPECT_EQ(type.SetField(*probe, "size", std::vector<double>{3, 4}), "");
  // Three numbers are enough for a colour: alpha comes out as 1, as the comparison below shows.
  EXPECT_EQ(type.SetField(*probe, "tint", std::vector<double>{0.5, 0.25, 0}), "");
  EXPECT_TRUE(probe->flag);
  EXPECT_EQ(probe->number, 2.5);
  EXPECT_EQ(probe->whole, -7);
  EXPECT_EQ(probe->text, "hi");
  EXPECT_EQ(probe->size, (Vec2{3, 4}));
  EXPECT_EQ(probe->tint, (Color{0.5f, 0.25f, 0, 1}));
}

TEST(ComponentRegistryTest, RejectsValuesThatDoNotFit) {
  ComponentRegistry registry;
  RegisterProbe(registry);
  const ComponentType& type = *registry.Find("Probe");
  auto probe = registry.Create("Probe");
  Other other;
  struct Case {
    const char* field;
    FieldValue value;
    const char* error;
  };
  // Each value breaks one rule. For example, 3e10 is whole but above the 32-bit maximum of
  // 2147483647, and a colour needs at least three numbers.
  const Case cases[] = {
      {"nope", 1.0, "unknown field \"nope\" of component type \"Probe\""},
      {"flag", 1.0, "expected a boolean, got a number"},
      {"number", std::string("1"), "expected a number, got a string"},
      {"whole", 1.5, "expected a whole number, got 1.5"},
      {"whole", 3e10, "out of the 32-bit range"},
      {"text", false, "expected a string, got a boolean"},
      {"size", std::vector<double>{1, 2, 3}, "expected 2 numbers, got 3"},
      {"tint", std::vector<double>{1}, "expected 3 to 4 numbers, got 1"},
      {"size", static_cast<Node*>(nullptr), "expected an array of numbers, got a node reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::string error = type.SetField(*probe, c.field, c.value);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The field and value are both fine here; the refusal is due to the component's class alone.
  EXPECT_NE(type.SetField(other, "number", 1.0).find("set on a component of type \"Other\""),
            std::string::npos);
}

TEST(ComponentRegistryTest, GlobalHoldsTheEngineTypesUnderTheirClassNames) {
  ComponentRegistry& global = ComponentRegistry::Global();
  for (const char* name : {"Canvas", "Text", "Image", "Slider", "Button", "EventSystem"})
    EXPECT_TRUE(global.Has(name)) << name;
  // Node::GetComponent(name) matches TypeName, so every registered name must be the class name.
  World world{WorldOptions{std::make_shared<ManualClock>()}};
  Node* node = Node::Create(world, "n");
  for (const std::string& name : global.Names()) {
    // Components pile up on one node, so the lookup below also fails if an earlier one answers to
    // the same name.
    Component* c = node->Attach(global.Create(name));
    EXPECT_EQ(c->TypeName(), name);
    EXPECT_EQ(node->GetComponent(name), c);
  }
}

}  // namespace
}  // namespace engine
