#pragma once
// A page stepper: previous and next buttons and a label "current/total".
//
// Its parts are the nodes scene data names in `txt` (Text), `nextBtn` and `prevBtn` (Buttons),
// else the children of those names, looked up when created and again, for parts the scene
// attaches later, when first active and when used. A part still missing then is one error line
// naming it; what needs it is skipped. A click on either button steps by the button, whatever
// its node is called. A callback that calls SetTotalValue again updates the values without being
// called back a second time.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"

namespace shell {

class Stepper : public engine::Component {
 public:
  using Callback = std::function<void(int)>;

  engine::Ref<engine::Text> txt;
  engine::Ref<engine::Button> nextBtn;
  engine::Ref<engine::Button> prevBtn;
  Callback onChangePageValue;
  int pageCurValue = 1;
  int pageTotalValue = 1;

  void Init(Callback luafunc) { onChangePageValue = std::move(luafunc); }
  // total below 2 counts as 1; current outside 1..total counts as 1. Calls back on every call.
  void SetTotalValue(int current, int total);
  // The buttons' click listener: "prevBtn" (or prevBtn's node) steps back, "nextBtn" forward.
  void OnClickButtons(engine::Node* sender);

  // Scene data: the parts' nodes.
  void SetTxtNode(engine::Node* node) { txt_node_ = node; }
  void SetNextBtnNode(engine::Node* node) { next_node_ = node; }
  void SetPrevBtnNode(engine::Node* node) { prev_node_ = node; }

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  void Resolve(bool report);

  engine::Ref<engine::Node> txt_node_;
  engine::Ref<engine::Node> next_node_;
  engine::Ref<engine::Node> prev_node_;

  bool txt_moved_ = false;
  bool next_bound_ = false;
  bool prev_bound_ = false;
  bool reported_ = false;
  bool calling_back_ = false;
};

}  // namespace shell
