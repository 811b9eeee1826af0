/*
 * Opens the UI toolkit to scripts: UtilUi's helpers as statics of shell.Util, and the listener,
 * button and pointer components as classes whose callbacks are fields. BindUiToolkit resets
 * UtilUi's click state and then adds both groups to the binder it is given. The three button
 * classes list their own fields first and then pass through BindButton for the members they share.
 * Script names repeat the C++ member names letter for letter, odd spellings included, and scripts
 * depend on those strings.
 */
#include "ui_toolkit_bindings.h"

#include "engine/ui/button.h"
#include "lua/classes.h"
#include "lua/table.h"
#include "shell/ui/button4_tips.h"
#include "shell/ui/event_trigger_listener.h"
#include "shell/ui/extention_button.h"
#include "shell/ui/j_button.h"
#include "shell/ui/j_button_no_ani.h"
#include "shell/ui/j_pointer_down.h"
#include "shell/ui/util_ui.h"

namespace shell {
namespace {

// T is deduced from the builder, so the Field calls a caller chains beforehand must still yield a
// ClassBuilder of the same type. A button type that lacks one of these members fails to compile
// here.
template <class T>
void BindButton(luab::ClassBuilder<T> c) {
  c.Field("audioClip", &T::audioClip)
      .Field("onClickHanlder", &T::onClickHanlder)
      .Field("onPointerDownHanlder", &T::onPointerDownHanlder)
      .Field("onPointerUpHanlder", &T::onPointerUpHanlder)
      .Field("onPointerExitHanlder", &T::onPointerExitHanlder)
      .Field("onDestroyHanlder", &T::onDestroyHanlder)
      .Method("playAudio", &T::playAudio);
}

void BindUtil(luab::Binder& b) {
  // Joins the script host's table (Init, VerifyRsa). isDoClick stays native: a script cannot
  // name a handler identity.
  b.Static("shell.Util")
      .Static("isDoClickDetection", &UtilUi::isDoClickDetection)
      .Static("RegisterClick", &UtilUi::RegisterClick)
      .Static("RegisterToggleClick", &UtilUi::RegisterToggleClick)
      .Static("RemoveAllClick", &UtilUi::RemoveAllClick)
      .Static("RegisterSliderValueChanged", &UtilUi::RegisterSliderValueChanged)
      .Static("RegisterChild", &UtilUi::RegisterChild)
      .Static("RegisterComponents", &UtilUi::RegisterComponents)
      .Static("ClearChild", &UtilUi::ClearChild)
      .StaticProperty("NetAvailable", &UtilUi::NetAvailable)
      .StaticProperty("IsWifi", &UtilUi::IsWifi)
      .Static("AddClick", &UtilUi::AddClick)
      .Static("AddClick4Tips", &UtilUi::AddClick4Tips)
      .Static("RemoveListener", &UtilUi::RemoveListener)
      .Static("RectTransformTranslate", &UtilUi::RectTransformTranslate)
      .Static("getIntegerBit", &UtilUi::getIntegerBit)
      .Static("setIntegerBit", &UtilUi::setIntegerBit);
}

}  // namespace

void BindUiToolkit(luab::Binder& b) {
  // A runtime is created at start-up: the debounce's clock starts there.
  UtilUi::SetUp();
  // Comes after SetUp, which also forgets the last click and turns click detection off. That state
  // is static, so binding another runtime resets it for the whole process.
  BindUtil(b);

  using L = EventTriggerListener;
  // These fields are the slots UtilUi::AddClick assigns. A script that sets one directly and a
  // call to AddClick for the same event on the same listener replace each other's handler.
  b.Class<L, engine::Component>("shell.EventTriggerListener")
      .Static("Get", &L::Get)
      .Field("onClick", &L::onClick)
      .Field("onDown", &L::onDown)
      .Field("onEnter", &L::onEnter)
      .Field("onExit", &L::onExit)
      .Field("onUp", &L::onUp)
      .Field("onSelect", &L::onSelect)
      .Field("onDeselect", &L::onDeselect)
      .Field("onUpdateSelect", &L::onUpdateSelect)
      .Field("onBeginDrag", &L::onBeginDrag)
      .Field("onDrag", &L::onDrag)
      .Field("onDrop", &L::onDrop)
      .Field("onEndDrag", &L::onEndDrag)
      .Field("onMove", &L::onMove);

  // Scripts can reach initScaleNum, whereas RegisterUiToolkitComponents gives it no property
  // setter; the same holds for ExtentionButton.
  BindButton(b.Class<JButton, engine::Button>("shell.JButton")
                 .Field("bDoRepeatClick", &JButton::bDoRepeatClick)
                 .Field("scaleNum", &JButton::scaleNum)
                 .Field("initScaleNum", &JButton::initScaleNum));
  BindButton(b.Class<JButtonNoAni, engine::Button>("shell.JButtonNoAni")
                 .Field("bDoRepeatClick", &JButtonNoAni::bDoRepeatClick));
  BindButton(b.Class<ExtentionButton, engine::Button>("shell.ExtentionButton")
                 .Field("isScale", &ExtentionButton::isScale)
                 .Field("scaleNum", &ExtentionButton::scaleNum)
                 .Field("initScaleNum", &ExtentionButton::initScaleNum));
  // UtilUi::AddClick4Tips assigns the same three callback fields.
  b.Class<Button4Tips, engine::Component>("shell.Button4Tips")
      .Static("Get", &Button4Tips::Get)
      .Method("SetAction", &Button4Tips::SetAction)
      .Field("onDown", &Button4Tips::onDown)
      .Field("onUp", &Button4Tips::onUp)
      .Field("onClick", &Button4Tips::onClick);
  b.Class<JPointerDown, engine::Component>("shell.JPointerDown")
      .Field("onPointerDownHanlder", &JPointerDown::onPointerDownHanlder)
      .Field("onPointerClickHanlder", &JPointerDown::onPointerClickHanlder);
}

}  // namespace shell
