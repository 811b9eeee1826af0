/*
 * Makes a row of toggles act as one choice and reports its 1-based index through onClick when it
 * changes. Toggles and labels are paired by position and come either as components or as nodes
 * that are resolved at start. OnStart attaches the listeners, so toggles set later are not
 * listened to. A toggle that goes on leads through OnVauelChanged to OnSelect, which sets the
 * toggles, paints the labels and calls back.
 */
#include "shell/ui/radio_button_group.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"

namespace shell {

void RadioButtonGroup::SetToggleList(const std::vector<engine::Toggle*>& toggles) {
  toggleList.assign(toggles.begin(), toggles.end());
  toggle_nodes_set_ = false;  // the later setting wins
}

void RadioButtonGroup::SetTextList(const std::vector<engine::Text*>& labels) {
  textList.assign(labels.begin(), labels.end());
  text_nodes_set_ = false;
}

void RadioButtonGroup::SetToggleNodes(const std::vector<engine::Node*>& nodes) {
  // The nodes are only stored here; TakeSceneNodes looks up their components, so a Toggle added to
  // a node in between is still found.
  toggle_nodes_.assign(nodes.begin(), nodes.end());
  toggle_nodes_set_ = true;
}

void RadioButtonGroup::SetTextNodes(const std::vector<engine::Node*>& nodes) {
  text_nodes_.assign(nodes.begin(), nodes.end());
  text_nodes_set_ = true;
}

namespace {

// Positions matter (label p goes with toggle p): a node without the part stays as an empty entry.
template <class T>
std::vector<engine::Ref<T>> PartsOf(std::vector<engine::Ref<engine::Node>>& nodes, const char* field,
                                    const char* part) {
  std::vector<engine::Ref<T>> parts;
  for (size_t p = 0; p < nodes.size(); ++p) {
    engine::Node* node = nodes[p].Get();
    T* found = node ? node->GetComponent<T>() : nullptr;
    if (!found)
      engine::Log::Error(fmt::format("RadioButtonGroup: {}[{}] {} has no {}", field, p + 1,
                                     node ? "\"" + node->Name() + "\"" : std::string("(no node)"), part));
    parts.emplace_back(found);
  }
  nodes.clear();
  return parts;
}

}  // namespace

void RadioButtonGroup::TakeSceneNodes() {
  if (toggle_nodes_set_) toggleList = PartsOf<engine::Toggle>(toggle_nodes_, "toggleList", "Toggle");
  if (text_nodes_set_) textList = PartsOf<engine::Text>(text_nodes_, "textList", "Text");
  // The node lists are used up by now, so a second call with the flags still set would replace the
  // lists with empty ones.
  toggle_nodes_set_ = text_nodes_set_ = false;
}

void RadioButtonGroup::OnStart() {
  TakeSceneNodes();
  // A missing ToggleGroup is logged and the wiring goes on, whereas an empty toggle list ends it.
  if (!GetComponent<engine::ToggleGroup>()) engine::Log::Error("ToggleGroup is null");
  if (toggleList.empty()) {
    engine::Log::Error("Toggle is null");
    return;
  }
  // The listeners check this Ref before use, so a toggle that outlives the group calls nothing.
  engine::Ref<RadioButtonGroup> self(this);
  for (const auto& ref : toggleList)
    if (engine::Toggle* toggle = ref.Get())
      toggle->OnValueChanged().AddListener([self](bool isOn) {
        if (RadioButtonGroup* group = self.Get()) group->OnVauelChanged(isOn);
      });
}

void RadioButtonGroup::OnVauelChanged(bool isOn) {
  // Going off is ignored, so that a change from one toggle to another is handled by the one going
  // on.
  if (!isOn) return;
  for (size_t p = 0; p < toggleList.size(); ++p) {
    engine::Toggle* toggle = toggleList[p].Get();
    if (toggle && toggle->IsOn()) return OnSelect(static_cast<int>(p) + 1);
  }
}

void RadioButtonGroup::OnSelect(int index) {
  // Index-based: a change listener may reach back here while the loop runs.
  for (size_t p = 0; p < toggleList.size(); ++p) {
    bool on = index == static_cast<int>(p) + 1;
    if (engine::Toggle* toggle = toggleList[p].Get()) toggle->SetIsOn(on);
    if (p < textList.size())
      if (engine::Text* label = textList[p].Get()) Paint(*label, on);
  }
  // Choosing the same index again refreshes toggles and labels but does not call back.
  if (index == selectedIndex) return;
  // Stored before the call back, so that a nested selection compares against it.
  selectedIndex = index;
  if (onClick) onClick(index);
}

void RadioButtonGroup::Paint(engine::Text& label, bool on) {
  label.SetColor(on ? highlightColor : defaultColor);
  if (!outline) return;
  if (auto* effect = label.GetComponent<engine::Outline>()) {
    effect->SetEffectColor(on ? highlightOutlineColor : defaultOutlineColor);
  } else if (reported_.insert(&label).second) {
    engine::Log::Error(fmt::format("RadioButtonGroup: label \"{}\" has no Outline", label.GetNode()->Name()));
  }
}

void RadioButtonGroup::ShowNum(int num) {
  int count = static_cast<int>(toggleList.size());
  // An out-of-range count shows the whole row: of 4 toggles, 2 shows the first two, while -1 or 9
  // shows all four.
  if (num < 0 || num > count) num = count;
  for (int p = 0; p < count; ++p)
    if (engine::Toggle* toggle = toggleList[p].Get()) toggle->GetNode()->SetActive(p < num);
}

}  // namespace shell
