// shell.JScrollRect, shell.NestedScrollRect, shell.NewScrollRect, shell.RadioButtonGroup,
// shell.Stepper, shell.ProgressBar, shell.UITextAnimation, shell.InputDelEmoji,
// shell.InputFieldPlaceHolderControl.

#include <string>
#include <vector>

#include "engine/core/utf8.h"
#include "lua/classes.h"
#include "shell/ui/input_del_emoji.h"
#include "shell/ui/j_scroll_rect.h"
#include "shell/ui/nested_scroll_rect.h"
#include "shell/ui/new_scroll_rect.h"
#include "shell/ui/progress_bar.h"
#include "shell/ui/radio_button_group.h"
#include "shell/ui/stepper.h"
#include "shell/ui/ui_text_animation.h"

namespace shell {

namespace {

// A component reference as a read-write property of plain pointers (nil reads and writes none).
template <class C, class T>
auto RefGetter(engine::Ref<T> C::*member) {
  // The lambda holds only the pointer to member, so one getter serves every instance and reads the
  // reference afresh on each call.
  return [member](C& self) -> T* { return (self.*member).Get(); };
}
// Paired with RefGetter only where scripts may replace the reference.
// NestedScrollRect::thisScrollRect and UITextAnimation::toggle are bound with the getter alone and
// stay read-only.
template <class C, class T>
auto RefSetter(engine::Ref<T> C::*member) {
  return [member](C& self, T* value) { self.*member = value; };
}

// Entry i of the result matches entry i of refs: whatever Get() returns is kept, null included,
// because skipping one would shift the later indices. The vector is a copy, so a script that edits
// the list it read must assign the property again for the control to see the change.
template <class T>
std::vector<T*> Plain(const std::vector<engine::Ref<T>>& refs) {
  std::vector<T*> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(r.Get());
  return out;
}

void BindScrollViews(luab::Binder& b) {
  b.Class<JScrollRect, engine::ScrollRect>("shell.JScrollRect")
      .Field("maxScale", &JScrollRect::maxScale)
      .Field("minScale", &JScrollRect::minScale)
      .Field("touchNum", &JScrollRect::touchNum)
      .Field("preX", &JScrollRect::preX)
      .Field("preY", &JScrollRect::preY)
      .Field("lastScale", &JScrollRect::lastScale)
      .Field("middlePos", &JScrollRect::middlePos);
  // Bound on the plain component base, unlike the other two classes here, which extend
  // engine::ScrollRect. It works with its scroll rects through two references, of which only
  // anotherScrollRect can be assigned.
  b.Class<NestedScrollRect, engine::Component>("shell.NestedScrollRect")
      .Property("anotherScrollRect", RefGetter(&NestedScrollRect::anotherScrollRect),
                RefSetter(&NestedScrollRect::anotherScrollRect))
      .Field("thisIsUpAndDown", &NestedScrollRect::thisIsUpAndDown)
      .Property("thisScrollRect", RefGetter(&NestedScrollRect::thisScrollRect));
  b.Class<NewScrollRect, engine::ScrollRect>("shell.NewScrollRect")
      .Method("SetBeginDragCallback", &NewScrollRect::SetBeginDragCallback)
      .Method("SetEndDragCallback", &NewScrollRect::SetEndDragCallback)
      .Field("beginDragCallback", &NewScrollRect::beginDragCallback)
      .Field("endDragCallback", &NewScrollRect::endDragCallback);
}

void BindSmallControls(luab::Binder& b) {
  using R = RadioButtonGroup;
  // The two lists need a getter that unwraps the stored references, and assigning them runs
  // SetToggleList or SetTextList. The entries bound with Field are raw members: writing
  // selectedIndex from a script stores the number and runs no code of the group.
  b.Class<R, engine::Component>("shell.RadioButtonGroup")
      .Property("toggleList", [](R& g) { return Plain(g.toggleList); }, &R::SetToggleList)
      .Property("textList", [](R& g) { return Plain(g.textList); }, &R::SetTextList)
      .Field("selectedIndex", &R::selectedIndex)
      .Field("onClick", &R::onClick)
      .Field("defaultColor", &R::defaultColor)
      .Field("outline", &R::outline)
      .Field("defaultOutlineColor", &R::defaultOutlineColor)
      .Field("highlightColor", &R::highlightColor)
      .Field("highlightOutlineColor", &R::highlightOutlineColor)
      .Method("Init", &R::Init)
      .Method("OnSelect", &R::OnSelect)
      .Method("OnVauelChanged", &R::OnVauelChanged)
      .Method("GetSelectedIndex", &R::GetSelectedIndex)
      .Method("ShowNum", &R::ShowNum);
  // pageCurValue and pageTotalValue are raw members too, so assigning them runs nothing in the
  // stepper. SetTotalValue is the route that goes through its code.
  b.Class<Stepper, engine::Component>("shell.Stepper")
      .Property("txt", RefGetter(&Stepper::txt), RefSetter(&Stepper::txt))
      .Property("nextBtn", RefGetter(&Stepper::nextBtn), RefSetter(&Stepper::nextBtn))
      .Property("prevBtn", RefGetter(&Stepper::prevBtn), RefSetter(&Stepper::prevBtn))
      .Field("onChangePageValue", &Stepper::onChangePageValue)
      .Field("pageCurValue", &Stepper::pageCurValue)
      .Field("pageTotalValue", &Stepper::pageTotalValue)
      .Method("Init", &Stepper::Init)
      .Method("SetTotalValue", &Stepper::SetTotalValue)
      .Method("OnClickButtons", &Stepper::OnClickButtons);
  // SetPercent is bound twice under one name, once with (current, total) and once with a single
  // percent. The lambdas choose the C++ overload, since &ProgressBar::SetPercent alone would be
  // ambiguous. Type goes through its accessors, while the scene-data entry writes the type member
  // directly.
  b.Class<ProgressBar, engine::Component>("shell.ProgressBar")
      .Property("Type", &ProgressBar::Type, &ProgressBar::SetType)
      .Field("lrDirection", &ProgressBar::lrDirection)
      .Field("totalWidth", &ProgressBar::totalWidth)
      .Property("mask", RefGetter(&ProgressBar::mask), RefSetter(&ProgressBar::mask))
      .Property("bar", RefGetter(&ProgressBar::bar), RefSetter(&ProgressBar::bar))
      .Method("SetPercent", [](ProgressBar& p, float current, float total) { p.SetPercent(current, total); })
      .Method("SetPercent", [](ProgressBar& p, float percent) { p.SetPercent(percent); });
  b.Class<UITextAnimation, engine::Component>("shell.UITextAnimation")
      .Property("targetTxt", RefGetter(&UITextAnimation::targetTxt), RefSetter(&UITextAnimation::targetTxt))
      .Field("fontSize1", &UITextAnimation::fontSize1)
      .Field("fontSize2", &UITextAnimation::fontSize2)
      .Field("durationTime", &UITextAnimation::durationTime)
      .Property("toggle", RefGetter(&UITextAnimation::toggle))
      .Method("OnValueChanged", &UITextAnimation::OnValueChanged);
}

void BindTextInput(luab::Binder& b) {
  using F = InputDelEmoji;
  // patterns has no setter; scripts change the set with AddPatterns and ClearPatterns. BEmoji is
  // given a view of the lambda's own string, which is valid only until that call returns. In
  // MyOnValidateInput the text is converted from UTF-8 to UTF-16, while charIndex is handed on as
  // it came.
  b.Class<F, engine::Component>("shell.InputDelEmoji")
      .Property("patterns", [](F& f) { return f.patterns(); })
      .Property("input", RefGetter(&F::input), RefSetter(&F::input))
      .Property("tex", RefGetter(&F::tex), RefSetter(&F::tex))
      .Property("tex1", RefGetter(&F::tex1), RefSetter(&F::tex1))
      // A script passes the unit as a number (0..0xFFFF); anything else is refused with 0.
      .Method("MyOnValidateInput",
              [](F& f, std::string text, int32_t charIndex, int32_t addedChar) -> int32_t {
                // Tested before the cast because char16_t would wrap without a sign of it: 0x10041
                // would turn into 0x0041, the letter A.
                if (addedChar < 0 || addedChar > 0xFFFF) return 0;
                return f.MyOnValidateInput(engine::Utf8ToUtf16(text), charIndex, static_cast<char16_t>(addedChar));
              })
      .Method("BEmoji", [](F& f, std::string s) { return f.BEmoji(std::string_view(s)); })
      .Method("AddPatterns", &F::AddPatterns)
      .Method("ClearPatterns", &F::ClearPatterns);
  using P = InputFieldPlaceHolderControl;
  // onSelected and onDeselected are registered under the same names for scene data, so a rename
  // has to be made in both places.
  b.Class<P, engine::Component>("shell.InputFieldPlaceHolderControl")
      .Property("inputField", RefGetter(&P::inputField), RefSetter(&P::inputField))
      .Property("placeholder", RefGetter(&P::placeholder), RefSetter(&P::placeholder))
      .Method("onSelected", &P::onSelected)
      .Method("onDeselected", &P::onDeselected);
}

}  // namespace

// The only function here with external linkage. ui_controls_components.cpp declares it by hand and
// passes it to LUAB_BINDINGS, so a changed signature must be changed there as well. No class in
// one group is the base of a class in another, so inheritance sets no order among the three calls.
void BindUiControls(luab::Binder& b) {
  BindScrollViews(b);
  BindSmallControls(b);
  BindTextInput(b);
}

}  // namespace shell
