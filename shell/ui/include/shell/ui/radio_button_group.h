#pragma once
// A row of toggles with one selected: coloured labels and a 1-based selection callback.
//
// When first active it listens to every toggle of `toggleList` (set before that: in scene data
// as node lists, or at run time with SetToggleList / SetTextList). Scene data names nodes whose
// components are attached after this one, so their toggles and labels are taken when first
// active; a node without one keeps its place as an empty entry, with one error line naming it. A toggle
// turning on selects the first toggle that is on. Setting the toggles' states inside OnSelect re-enters the
// group through their change events; whatever the nesting, `onClick` runs once per change of `selectedIndex`
// and never when it stays. Frame-loop thread.

#include <functional>
#include <set>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace shell {

class RadioButtonGroup : public engine::Component {
 public:
  using Callback = std::function<void(int)>;

  std::vector<engine::Ref<engine::Toggle>> toggleList;  // the choices, in order
  std::vector<engine::Ref<engine::Text>> textList;      // their labels; may be shorter
  int selectedIndex = -1;                                // 1-based; -1 until the first selection
  Callback onClick;
  engine::Color defaultColor{1, 1, 1, 1};
  bool outline = false;  // also recolour the labels' Outline effect
  engine::Color defaultOutlineColor{0, 0, 0, 1};
  engine::Color highlightColor{1, 0.9215686f, 0.0156863f, 1};
  engine::Color highlightOutlineColor{0, 0, 0, 1};

  void SetToggleList(const std::vector<engine::Toggle*>& toggles);
  void SetTextList(const std::vector<engine::Text*>& labels);
  // Scene data: the nodes of the toggles and of the labels, in order.
  void SetToggleNodes(const std::vector<engine::Node*>& nodes);
  void SetTextNodes(const std::vector<engine::Node*>& nodes);

  void Init(Callback luafunc) { onClick = std::move(luafunc); }
  void OnSelect(int index);
  // The toggles' change listener.
  void OnVauelChanged(bool isOn);
  int GetSelectedIndex() const { return selectedIndex; }
  // Shows the first `num` toggles (all of them for num < 0 or above their count), hides the rest.
  void ShowNum(int num);

 protected:
  void OnStart() override;

 private:
  void Paint(engine::Text& label, bool on);
  void TakeSceneNodes();
  std::set<const engine::Object*> reported_;  // labels already logged as lacking an Outline
  std::vector<engine::Ref<engine::Node>> toggle_nodes_;  // scene data, until first active
  std::vector<engine::Ref<engine::Node>> text_nodes_;
  bool toggle_nodes_set_ = false;
  bool text_nodes_set_ = false;
};

}  // namespace shell
