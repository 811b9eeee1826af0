/*
 * Steps a 1-based page number with two buttons and shows it as "current/total". OnCreate looks for
 * the label and buttons without complaint, OnStart and SetTotalValue look again and report what is
 * missing, so parts that appear late are still wired. Clicks change the number and then go through
 * SetTotalValue, which corrects the range, repaints, enables the buttons and calls back.
 */
#include "shell/ui/stepper.h"

#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"

namespace shell {

namespace {

// The node scene data names, else the child of that name.
template <class T>
T* PartOf(engine::Node& parent, const engine::Ref<engine::Node>& named, const char* name) {
  // A node that was set but is gone gives null; the search by name is not a fallback for it.
  engine::Node* node = named.WasSet() ? named.Get() : parent.Find(name);
  return node ? node->GetComponent<T>() : nullptr;
}

}  // namespace

void Stepper::OnCreate() { Resolve(false); }

void Stepper::OnStart() { Resolve(true); }

void Stepper::Resolve(bool report) {
  engine::Node& node = *GetNode();
  if (!txt) txt = PartOf<engine::Text>(node, txt_node_, "txt");
  if (txt && !txt_moved_) {
    txt_moved_ = true;
    txt->GetNode()->SetAsLastSibling();  // draws over the buttons
  }
  engine::Ref<Stepper> self(this);
  auto bind = [&](engine::Ref<engine::Button>& button, bool& bound, const engine::Ref<engine::Node>& named,
                  const char* name) {
    if (!button) button = PartOf<engine::Button>(node, named, name);
    if (!button || bound) return;
    // Resolve runs many times, and a second listener on the same button would move two pages per
    // click.
    bound = true;
    engine::Ref<engine::Node> sender(button->GetNode());
    button->OnClick().AddListener([self, sender] {
      if (Stepper* stepper = self.Get()) stepper->OnClickButtons(sender.Get());
    });
  };
  bind(nextBtn, next_bound_, next_node_, "nextBtn");
  bind(prevBtn, prev_bound_, prev_node_, "prevBtn");
  if (!report || reported_) return;
  // Missing parts are logged by the first reporting call and not again, though later calls keep
  // looking for them.
  reported_ = true;
  auto missing = [&](const engine::Ref<engine::Node>& named, const char* name, const char* part) {
    if (named.WasSet())
      engine::Log::Error(fmt::format("Stepper on \"{}\": {} \"{}\" has no {}", node.Name(), name,
                                     named ? named->Name() : std::string("(gone)"), part));
    else
      engine::Log::Error(
          fmt::format("Stepper on \"{}\": no child \"{}\" with a {}", node.Name(), name, part));
  };
  if (!txt) missing(txt_node_, "txt", "Text");
  if (!nextBtn) missing(next_node_, "nextBtn", "Button");
  if (!prevBtn) missing(prev_node_, "prevBtn", "Button");
}

void Stepper::OnClickButtons(engine::Node* sender) {
  if (!sender) return;
  auto is = [sender](const engine::Ref<engine::Button>& button, const char* name) {
    // Either the name or the node itself identifies the button, so an assigned button may have any
    // name.
    return sender->Name() == name || (button && button->GetNode() == sender);
  };
  if (is(prevBtn, "prevBtn"))
    --pageCurValue;
  else if (is(nextBtn, "nextBtn"))
    ++pageCurValue;
  SetTotalValue(pageCurValue, pageTotalValue);
}

void Stepper::SetTotalValue(int current, int total) {
  Resolve(true);
  pageTotalValue = total < 2 ? 1 : total;
  // Out of range falls back to page 1, not to the nearest end: 7 of 5 shows 1/5, and any page of 0
  // shows 1/1.
  pageCurValue = (current <= 0 || current > total) ? 1 : current;
  if (engine::Text* label = txt.Get()) label->SetText(fmt::format("{}/{}", pageCurValue, pageTotalValue));
  if (engine::Button* prev = prevBtn.Get()) prev->SetInteractable(pageCurValue > 1);
  if (engine::Button* next = nextBtn.Get()) next->SetInteractable(pageCurValue < pageTotalValue);
  // A callback that sets the values again is not called back for it: that would recurse.
  if (!onChangePageValue || calling_back_) return;
  // A nested call still stores its values and repaints; only its callback is left out.
  calling_back_ = true;
  Callback callback = onChangePageValue;  // the callback may replace itself
  callback(pageCurValue);
  calling_back_ = false;
}

}  // namespace shell
