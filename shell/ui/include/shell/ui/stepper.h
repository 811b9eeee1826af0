#pragma once
// A page stepper: previous and next buttons and a label "current/total".
//
// Its parts are the children "txt" (Text), "nextBtn" and "prevBtn" (Buttons), looked up when
// created and again, for parts the scene attaches later, when first active and when used. A part
// still missing then is one error line naming it; what needs it is skipped. A callback that
// calls SetTotalValue again updates the values without being called back a second time.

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
  // The buttons' click listener: "prevBtn" steps back, "nextBtn" forward.
  void OnClickButtons(engine::Node* sender);

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  void Resolve(bool report);

  bool txt_moved_ = false;
  bool next_bound_ = false;
  bool prev_bound_ = false;
  bool reported_ = false;
  bool calling_back_ = false;
};

}  // namespace shell
