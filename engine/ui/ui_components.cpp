/*
 * Binds component names and field names to typed setters on the UI components. Each Register call
 * starts a chain in which a field's kind picks the type its handler receives, and the handler
 * passes the value to the component. Event fields work differently: they turn scene calls into
 * persistent listeners, mostly through PersistentCalls. State such as a toggle's isOn goes through
 * the setters that do not notify, so applying it does not raise the change event.
 */
#include "engine/ui/ui_components.h"

#include "engine/core/component_registry.h"
#include "engine/ui/button.h"
#include "engine/media/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/skeleton_graphic.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/mask.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace engine {
namespace {

// Scene-data calls on a value event: the value is not passed on, the call has its own argument.
template <class C, class... Args>
auto PersistentCalls(UiEvent<Args...>& (C::*event)()) {
  // The event accessor is captured as a member pointer and applied to whichever component the
  // handler is given. Each call is copied into its own listener, which therefore does not refer
  // back to the list. Args is deduced from the accessor, so one helper fits events with different
  // argument types.
  return [event](C& c, const SceneCalls& calls) {
    for (const auto& call : calls) (c.*event)().AddPersistentListener([call](Args...) { call(); });
  };
}

}  // namespace

void RegisterUiComponents(ComponentRegistry& registry) {
  // The camera is handed over as a node, not as a Camera component, so finding the component is
  // left to the canvas.
  registry.Register<Canvas>("Canvas")
      .Integer("sortingOrder", [](Canvas& c, int v) { c.SetSortingOrder(v); })
      .Bool("overrideSorting", [](Canvas& c, bool v) { c.SetOverrideSorting(v); })
      .NodeRef("worldCamera", [](Canvas& c, Node* n) { c.SetWorldCameraNode(n); });

  // Number handlers receive a double, which is narrowed here because the setter is given a float.
  registry.Register<CanvasScaler>("CanvasScaler")
      .Vector2("referenceResolution", [](CanvasScaler& s, Vec2 v) { s.SetReferenceResolution(v); })
      .Number("matchWidthOrHeight", [](CanvasScaler& s, double v) { s.SetMatchWidthOrHeight(static_cast<float>(v)); });

  registry.Register<SkeletonGraphic>("SkeletonGraphic")
      .ColorField("color", [](SkeletonGraphic& g, Color v) { g.SetColor(v); })
      .Number("timeScale", [](SkeletonGraphic& g, double v) { g.SetTimeScale(static_cast<float>(v)); })
      .String("animation", [](SkeletonGraphic& g, const std::string& v) { g.SetAnimationName(v); })
      .AssetRef<Material>("material", [](SkeletonGraphic& g, Material* v) { g.SetMaterial(v); });

  // The tiled flag picks one of two types, and false sets Simple explicitly instead of leaving the
  // type as it was. Tiled images are the ones WalkUi splits into tiles of the sprite's size.
  registry.Register<Image>("Image")
      .ColorField("color", [](Image& g, Color v) { g.SetColor(v); })
      .Bool("raycastTarget", [](Image& g, bool v) { g.SetRaycastTarget(v); })
      .Bool("tiled", [](Image& g, bool v) { g.SetType(v ? Image::Type::Tiled : Image::Type::Simple); })
      .AssetRef<Sprite>("sprite", [](Image& g, Sprite* v) { g.SetSprite(v); });

  registry.Register<RawImage>("RawImage")
      .ColorField("color", [](RawImage& g, Color v) { g.SetColor(v); })
      .Bool("raycastTarget", [](RawImage& g, bool v) { g.SetRaycastTarget(v); })
      .AssetRef<Texture>("texture", [](RawImage& g, Texture* v) { g.SetTexture(v); })
      .Numbers("uvRect", 4, 4, [](RawImage& g, const std::vector<double>& v) {
        // Reads elements 0 to 3 as x, y, width and height with no check of its own, so the handler
        // must be called with four numbers.
        g.SetUvRect({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                     static_cast<float>(v[3])});
      });

  registry.Register<Text>("Text")
      .String("text", [](Text& t, const std::string& v) { t.SetText(v); })
      .ColorField("color", [](Text& t, Color v) { t.SetColor(v); })
      .Integer("fontSize", [](Text& t, int v) { t.SetFontSize(v); })
      .Bool("supportRichText", [](Text& t, bool v) { t.SetSupportRichText(v); })
      .Bool("truncate", [](Text& t, bool v) {
        // One flag covers both overflow modes: true cuts the text off vertically, false lets it
        // run past the rect.
        t.SetVerticalOverflow(v ? Text::VerticalOverflow::Truncate : Text::VerticalOverflow::Overflow);
      })
      .Bool("raycastTarget", [](Text& t, bool v) { t.SetRaycastTarget(v); });

  registry.Register<Outline>("Outline")
      .ColorField("effectColor", [](Outline& o, Color v) { o.SetEffectColor(v); })
      .Vector2("effectDistance", [](Outline& o, Vec2 v) { o.SetEffectDistance(v); })
      .Bool("useGraphicAlpha", [](Outline& o, bool v) { o.SetUseGraphicAlpha(v); });

  // Has no fields to set, but still needs registering so that the name is known to the registry.
  registry.Register<RectMask2D>("RectMask2D");
  registry.Register<Mask>("Mask").Bool("showMaskGraphic", [](Mask& m, bool v) { m.SetShowMaskGraphic(v); });

  registry.Register<Button>("Button")
      .Bool("interactable", [](Button& b, bool v) { b.SetInteractable(v); })
      .Calls("onClick", [](Button& b, const SceneCalls& calls) {
        // Click listeners take no arguments, so the copied call is wrapped directly. With two
        // entries in the list, two listeners are added, in list order.
        for (const auto& call : calls) b.OnClick().AddPersistentListener([call] { call(); });
      });

  // The group is stored as a node and resolved by Toggle::Group() when needed, so the ToggleGroup
  // component need not exist yet when this field is applied. Setting the graphic node refreshes it
  // at once from the current state.
  registry.Register<Toggle>("Toggle")
      .Bool("isOn", [](Toggle& t, bool v) { t.SetIsOnWithoutNotify(v); })
      .Bool("interactable", [](Toggle& t, bool v) { t.SetInteractable(v); })
      .NodeRef("group", [](Toggle& t, Node* n) { t.SetGroupNode(n); })
      .NodeRef("graphic", [](Toggle& t, Node* n) { t.SetGraphicNode(n); })
      .Calls("onValueChanged", PersistentCalls(&Toggle::OnValueChanged));

  registry.Register<ToggleGroup>("ToggleGroup")
      .Bool("allowSwitchOff", [](ToggleGroup& g, bool v) { g.SetAllowSwitchOff(v); });

  // The value is applied without notifying, so listeners bound from onValueChanged do not run just
  // because the starting value was set.
  registry.Register<Slider>("Slider")
      .Number("minValue", [](Slider& s, double v) { s.SetMinValue(static_cast<float>(v)); })
      .Number("maxValue", [](Slider& s, double v) { s.SetMaxValue(static_cast<float>(v)); })
      .Number("value", [](Slider& s, double v) { s.SetValueWithoutNotify(static_cast<float>(v)); })
      .Bool("interactable", [](Slider& s, bool v) { s.SetInteractable(v); })
      .NodeRef("fillRect", [](Slider& s, Node* n) { s.SetFillRect(n); })
      .Calls("onValueChanged", PersistentCalls(&Slider::OnValueChanged));

  registry.Register<ScrollRect>("ScrollRect")
      .NodeRef("content", [](ScrollRect& s, Node* n) { s.SetContent(n); })
      .NodeRef("viewport", [](ScrollRect& s, Node* n) { s.SetViewport(n); })
      .Bool("horizontal", [](ScrollRect& s, bool v) { s.SetHorizontal(v); })
      .Bool("vertical", [](ScrollRect& s, bool v) { s.SetVertical(v); })
      .Bool("clamped", [](ScrollRect& s, bool v) {
        // Both values of the flag choose a movement type, so false gives Unrestricted and not some
        // earlier setting.
        s.SetMovement(v ? ScrollRect::MovementType::Clamped : ScrollRect::MovementType::Unrestricted);
      })
      .Number("scrollSensitivity", [](ScrollRect& s, double v) { s.SetScrollSensitivity(static_cast<float>(v)); })
      .Calls("onValueChanged", PersistentCalls(&ScrollRect::OnValueChanged));

  // The starting text is also set without notifying. The text component and the placeholder are
  // separate nodes, each passed on as a node.
  registry.Register<InputField>("InputField")
      .String("text", [](InputField& f, const std::string& v) { f.SetTextWithoutNotify(v); })
      .Integer("characterLimit", [](InputField& f, int v) { f.SetCharacterLimit(v); })
      .Bool("interactable", [](InputField& f, bool v) { f.SetInteractable(v); })
      .NodeRef("textComponent", [](InputField& f, Node* n) { f.SetTextComponentNode(n); })
      .NodeRef("placeholder", [](InputField& f, Node* n) { f.SetPlaceholderNode(n); })
      .Calls("onValueChanged", PersistentCalls(&InputField::OnValueChanged))
      .Calls("onEndEdit", PersistentCalls(&InputField::OnEndEdit));

  {
    auto trigger = registry.Register<EventTrigger>("EventTrigger");
    // Walks the kinds as the numbers 0 to kKindCount - 1, so the enum must stay contiguous from
    // zero and each kind needs a distinct field name.
    for (size_t k = 0; k < EventTrigger::kKindCount; ++k) {
      auto kind = static_cast<EventTrigger::Kind>(k);
      // The kind is captured by value because the loop variable is gone by the time the handler
      // runs.
      trigger.Calls(EventTrigger::KindFieldName(kind), [kind](EventTrigger& t, const SceneCalls& calls) {
        for (const auto& call : calls) t.AddTrigger(kind, call);
      });
    }
  }

  registry.Register<EventSystem>("EventSystem")
      .Number("dragThreshold", [](EventSystem& e, double v) { e.SetDragThreshold(static_cast<float>(v)); });
}

}  // namespace engine
