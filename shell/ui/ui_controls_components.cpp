/*
 * Makes the interactive controls known to scripts and to scene data. LUAB_BINDINGS takes
 * BindUiControls, defined in ui_controls_bindings.cpp, for the script side, while
 * RegisterUiControlsComponents gives each control a type name and a setter for each field that
 * scene data may fill. Plain values are written straight to members, and node references go
 * through the control's own Set...Node and Set...Nodes methods. The engine's types have to be
 * registered before the controls, since two of these build on the ScrollRect entry.
 */
#include "shell/ui/ui_controls.h"

#include "engine/core/component_registry.h"
#include "lua/exposure.h"
#include "shell/ui/input_del_emoji.h"
#include "shell/ui/j_scroll_rect.h"
#include "shell/ui/nested_scroll_rect.h"
#include "shell/ui/new_scroll_rect.h"
#include "shell/ui/progress_bar.h"
#include "shell/ui/radio_button_group.h"
#include "shell/ui/stepper.h"
#include "shell/ui/ui_text_animation.h"

namespace shell {

// The macro on the next line needs this name in scope. Keep the signature identical to the
// definition, or the program will not link.
void BindUiControls(luab::Binder& b);
LUAB_BINDINGS(BindUiControls);

void RegisterUiControlsComponents(engine::ComponentRegistry& registry) {
  using engine::Node;
  // Comes first because the next line dereferences what Find returns and so relies on ScrollRect
  // being registered by then.
  engine::RegisterEngineComponents(registry);
  const engine::ComponentType& scroll = *registry.Find("ScrollRect");
  registry.Register<JScrollRect>("JScrollRect")
      .Inherit(scroll)
      .Number("minScale", [](JScrollRect& s, double v) { s.minScale = static_cast<float>(v); })
      .Number("maxScale", [](JScrollRect& s, double v) { s.maxScale = static_cast<float>(v); });
  registry.Register<NewScrollRect>("NewScrollRect").Inherit(scroll);
  // Scene data refers to a node, so the setter takes one; scripts assign the component itself
  // through the property of the same name.
  registry.Register<NestedScrollRect>("NestedScrollRect")
      .NodeRef("anotherScrollRect", [](NestedScrollRect& s, Node* n) { s.SetAnotherScrollRectNode(n); })
      .Bool("thisIsUpAndDown", [](NestedScrollRect& s, bool v) { s.thisIsUpAndDown = v; });
  // Covers the lists and the look only. selectedIndex and onClick are offered to scripts but have
  // no scene-data field.
  registry.Register<RadioButtonGroup>("RadioButtonGroup")
      .NodeRefs("toggleList", [](RadioButtonGroup& g, const std::vector<Node*>& v) { g.SetToggleNodes(v); })
      .NodeRefs("textList", [](RadioButtonGroup& g, const std::vector<Node*>& v) { g.SetTextNodes(v); })
      .ColorField("defaultColor", [](RadioButtonGroup& g, engine::Color c) { g.defaultColor = c; })
      .Bool("outline", [](RadioButtonGroup& g, bool v) { g.outline = v; })
      .ColorField("defaultOutlineColor",
                  [](RadioButtonGroup& g, engine::Color c) { g.defaultOutlineColor = c; })
      .ColorField("highlightColor", [](RadioButtonGroup& g, engine::Color c) { g.highlightColor = c; })
      .ColorField("highlightOutlineColor",
                  [](RadioButtonGroup& g, engine::Color c) { g.highlightOutlineColor = c; });
  // The two page values are only stored here; neither setter calls Init or SetTotalValue.
  registry.Register<Stepper>("Stepper")
      .NodeRef("txt", [](Stepper& s, Node* n) { s.SetTxtNode(n); })
      .NodeRef("nextBtn", [](Stepper& s, Node* n) { s.SetNextBtnNode(n); })
      .NodeRef("prevBtn", [](Stepper& s, Node* n) { s.SetPrevBtnNode(n); })
      .Integer("pageCurValue", [](Stepper& s, int v) { s.pageCurValue = v; })
      .Integer("pageTotalValue", [](Stepper& s, int v) { s.pageTotalValue = v; });
  // Writes the type member without SetType, which is what scripts go through. totalWidth, mask and
  // bar cannot be given in scene data.
  registry.Register<ProgressBar>("ProgressBar")
      .Integer("type", [](ProgressBar& p, int v) { p.type = v; })
      .String("lrDirection", [](ProgressBar& p, const std::string& v) { p.lrDirection = v; });
  registry.Register<UITextAnimation>("UITextAnimation")
      .NodeRef("targetTxt", [](UITextAnimation& a, Node* n) { a.SetTargetNode(n); })
      .Integer("fontSize1", [](UITextAnimation& a, int v) { a.fontSize1 = v; })
      .Integer("fontSize2", [](UITextAnimation& a, int v) { a.fontSize2 = v; })
      .Number("durationTime", [](UITextAnimation& a, double v) { a.durationTime = static_cast<float>(v); });
  registry.Register<InputDelEmoji>("InputDelEmoji")
      .NodeRef("input", [](InputDelEmoji& f, Node* n) { f.SetInputNode(n); })
      .NodeRef("tex", [](InputDelEmoji& f, Node* n) { f.SetTexNode(n); })
      .NodeRef("tex1", [](InputDelEmoji& f, Node* n) { f.SetTex1Node(n); });
  registry.Register<InputFieldPlaceHolderControl>("InputFieldPlaceHolderControl")
      .NodeRef("inputField", [](InputFieldPlaceHolderControl& c, Node* n) { c.SetInputFieldNode(n); })
      .NodeRef("placeholder", [](InputFieldPlaceHolderControl& c, Node* n) { c.SetPlaceholderNode(n); })
      .Method("onSelected", [](InputFieldPlaceHolderControl& c) { c.onSelected(); })
      .Method("onDeselected", [](InputFieldPlaceHolderControl& c) { c.onDeselected(); });
}

}  // namespace shell
