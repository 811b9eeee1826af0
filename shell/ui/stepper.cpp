#include "shell/ui/stepper.h"

#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"

namespace shell {

namespace {

template <class T>
T* PartOf(engine::Node& parent, const char* name) {
  engine::Node* child = parent.Find(name);
  return child ? child->GetComponent<T>() : nullptr;
}

}  // namespace

void Stepper::OnCreate() { Resolve(false); }

void Stepper::OnStart() { Resolve(true); }

void Stepper::Resolve(bool report) {
  engine::Node& node = *GetNode();
  if (!txt) txt = PartOf<engine::Text>(node, "txt");
  if (txt && !txt_moved_) {
    txt_moved_ = true;
    txt->GetNode()->SetAsLastSibling();  // draws over the buttons
  }
  engine::Ref<Stepper> self(this);
  auto bind = [&](engine::Ref<engine::Button>& button, bool& bound, const char* name) {
    if (!button) button = PartOf<engine::Button>(node, name);
    if (!button || bound) return;
    bound = true;
    engine::Ref<engine::Node> sender(button->GetNode());
    button->OnClick().AddListener([self, sender] {
      if (Stepper* stepper = self.Get()) stepper->OnClickButtons(sender.Get());
    });
  };
  bind(nextBtn, next_bound_, "nextBtn");
  bind(prevBtn, prev_bound_, "prevBtn");
  if (!report || reported_) return;
  reported_ = true;
  if (!txt) engine::Log::Error(fmt::format("Stepper on \"{}\": no child \"txt\" with a Text", node.Name()));
  if (!nextBtn) engine::Log::Error(fmt::format("Stepper on \"{}\": no child \"nextBtn\" with a Button", node.Name()));
  if (!prevBtn) engine::Log::Error(fmt::format("Stepper on \"{}\": no child \"prevBtn\" with a Button", node.Name()));
}

void Stepper::OnClickButtons(engine::Node* sender) {
  if (!sender) return;
  if (sender->Name() == "prevBtn") --pageCurValue;
  else if (sender->Name() == "nextBtn") ++pageCurValue;
  SetTotalValue(pageCurValue, pageTotalValue);
}

void Stepper::SetTotalValue(int current, int total) {
  Resolve(true);
  pageTotalValue = total < 2 ? 1 : total;
  pageCurValue = (current <= 0 || current > total) ? 1 : current;
  if (engine::Text* label = txt.Get()) label->SetText(fmt::format("{}/{}", pageCurValue, pageTotalValue));
  if (engine::Button* prev = prevBtn.Get()) prev->SetInteractable(pageCurValue > 1);
  if (engine::Button* next = nextBtn.Get()) next->SetInteractable(pageCurValue < pageTotalValue);
  // A callback that sets the values again is not called back for it: that would recurse.
  if (!onChangePageValue || calling_back_) return;
  calling_back_ = true;
  Callback callback = onChangePageValue;  // the callback may replace itself
  callback(pageCurValue);
  calling_back_ = false;
}

}  // namespace shell
