// The engine UI types scripts and outside tests use: event records (as copies), colours, rect
// members of nodes, UI components and their events, the input state, scripted input
// (engine.TestInput) and engine.SceneLoader.LoadString.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/utf8.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_event.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_geometry.h"
#include "lua/classes.h"

namespace luab {
namespace {

// A UI event of a component as scripts hold it: the component by weak handle, so a handle kept
// past the component's end does nothing.
template <class C, class... Args>
struct EventHandle {
  engine::Ref<C> owner;
  // Names the accessor of one particular event, so one handle type can serve several events of a
  // component: InputField's onValueChanged and onEndEdit differ only in this pointer. Event()
  // calls it unchecked, so a handle must be built with it set, as EventProperty does.
  engine::UiEvent<Args...>& (C::*get)() = nullptr;
  // Resolves the weak owner afresh on each use and returns null once the component is gone. The
  // pointer refers to whatever the component's accessor returns, so callers use it at once and
  // don't keep it.
  engine::UiEvent<Args...>* Event() const {
    C* c = owner.Get();
    return c ? &(c->*get)() : nullptr;
  }
};

// Registers the script class for the handle type that EventProperty returns. C and Args must match
// the component's accessor exactly: EventHandle<Slider, float> and EventHandle<Slider, bool> would
// be unrelated types, and the property would yield one that has no class here.
template <class C, class... Args>
void BindEventHandle(Binder& b, const char* path) {
  using H = EventHandle<C, Args...>;
  b.Class<H>(path)
      .Method("AddListener",
              [](H& h, std::function<void(Args...)> f) -> int64_t {
                auto* e = h.Event();
                // Returns 0 when the component is gone or the function is empty, and nothing is
                // registered then. Otherwise the listener's unsigned id travels to the script as a
                // signed integer, and RemoveListener casts it back to the same value.
                return e && f ? static_cast<int64_t>(e->AddListener(std::move(f))) : 0;
              })
      .Method("RemoveListener",
              [](H& h, int64_t id) {
                if (auto* e = h.Event()) e->RemoveListener(static_cast<uint64_t>(id));
              })
      .Method("RemoveAllListeners",
              [](H& h) {
                if (auto* e = h.Event()) e->RemoveAllListeners();
              })
      .Method("Invoke",
              [](H& h, Args... args) {
                // The arguments are passed on as the script gave them; nothing on the component is
                // set here, so invoking a slider's event with 0.5 does not itself assign its
                // value.
                if (auto* e = h.Event()) e->Invoke(args...);
              })
      .Property("listenerCount", [](H& h) {
        auto* e = h.Event();
        // A handle whose component has ended reports 0 listeners, the same as a live event with
        // none.
        return static_cast<int32_t>(e ? e->ListenerCount() : 0);
      });
}

// Turns an event accessor into a property getter. Args is deduced from the accessor's return type,
// so a binding names only the member function. Each read makes a new handle with a weak reference,
// so a script that stores the handle does not keep the component alive.
template <class C, class... Args>
auto EventProperty(engine::UiEvent<Args...>& (C::*get)()) {
  return [get](C& c) { return EventHandle<C, Args...>{engine::Ref<C>(&c), get}; };
}

// Looks up the current world on every call instead of caching the service, so bindings made once
// keep working when the world changes. Null means no world is current, and callers have to allow
// for that.
engine::UiInput* Input() {
  engine::World* world = engine::World::Current();
  return world ? &world->Service<engine::UiInput>() : nullptr;
}

// With no current world the event is silently dropped. TestInput.Schedule differs: it reports that
// case as an error.
void QueueNow(engine::InputEvent e) {
  if (auto* input = Input()) input->Queue(std::move(e));
}

// Builds an event with the fields that most kinds share. The id is the finger for touch kinds and
// the button for mouse buttons; kinds that need neither pass 0, and callers fill in text or
// acceleration afterwards.
engine::InputEvent At(engine::InputEvent::Kind kind, int id, float x, float y) {
  engine::InputEvent e;
  e.kind = kind;
  e.id = id;
  e.position = {x, y};
  return e;
}

void BindRecords(Binder& b) {
  b.Class<engine::Color>("engine.Color")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Field("r", &engine::Color::r)
      .Field("g", &engine::Color::g)
      .Field("b", &engine::Color::b)
      .Field("a", &engine::Color::a);
  b.Class<engine::Rect>("engine.Rect")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Field("x", &engine::Rect::x)
      .Field("y", &engine::Rect::y)
      .Field("width", &engine::Rect::width)
      .Field("height", &engine::Rect::height);
  using engine::PointerEvent;
  // The plain values can be written by a script, but the raycast hit and the enter, press and drag
  // targets have getters only. A script that makes its own record can therefore set its position
  // or button, but not its targets.
  b.Class<PointerEvent>("engine.PointerEventData")
      .Constructor<>()
      .Field("position", &PointerEvent::position)
      .Field("delta", &PointerEvent::delta)
      .Field("pressPosition", &PointerEvent::press_position)
      .Field("scrollDelta", &PointerEvent::scroll_delta)
      .Field("button", &PointerEvent::button)
      .Field("pointerId", &PointerEvent::pointer_id)
      .Field("dragging", &PointerEvent::dragging)
      .Field("eligibleForClick", &PointerEvent::eligible_for_click)
      .Field("useDragThreshold", &PointerEvent::use_drag_threshold)
      .Property("pointerCurrentRaycast", [](PointerEvent& e) { return e.hit; })
      .Property("pointerEnter", [](PointerEvent& e) { return e.enter; })
      .Property("pointerPress", [](PointerEvent& e) { return e.press; })
      .Property("pointerDrag", [](PointerEvent& e) { return e.drag; });
  // moveDir is converted to its integer value and has no setter, while moveVector can be written.
  // Setting the vector does not recompute the direction.
  b.Class<engine::AxisEvent>("engine.AxisEventData")
      .Constructor<>()
      .Field("moveVector", &engine::AxisEvent::move_vector)
      .Property("moveDir", [](engine::AxisEvent& e) { return static_cast<int32_t>(e.move_dir); });
  b.Enum<engine::MoveDirection>("engine.MoveDirection", {{"Left", engine::MoveDirection::Left},
                                                         {"Up", engine::MoveDirection::Up},
                                                         {"Right", engine::MoveDirection::Right},
                                                         {"Down", engine::MoveDirection::Down},
                                                         {"None", engine::MoveDirection::None}});
  // No constructor is bound: scripts get touches from engine.Input.GetTouch, which returns a copy,
  // so writing to a field does not change the input state.
  b.Class<engine::Touch>("engine.Touch")
      .Field("fingerId", &engine::Touch::finger_id)
      .Field("position", &engine::Touch::position)
      .Field("deltaPosition", &engine::Touch::delta_position)
      .Property("phase", [](engine::Touch& t) { return static_cast<int32_t>(t.phase); });
  b.Enum<engine::TouchPhase>("engine.TouchPhase", {{"Began", engine::TouchPhase::Began},
                                                   {"Moved", engine::TouchPhase::Moved},
                                                   {"Stationary", engine::TouchPhase::Stationary},
                                                   {"Ended", engine::TouchPhase::Ended}});
}

void BindRectMembers(Binder& b) {
  // The explicit reference return type matters: with a deduced type the lambda would return a copy
  // of the transform, and the setters below would change that copy instead of the node.
  auto t = [](engine::Node& n) -> engine::Transform& { return n.GetTransform(); };
  b.Class<engine::Node, engine::Object>("engine.Node")
      .Property("anchoredPosition", [t](engine::Node& n) { return t(n).AnchoredPosition(); },
                [t](engine::Node& n, engine::Vec2 v) { t(n).SetAnchoredPosition(v); })
      .Property("sizeDelta", [t](engine::Node& n) { return t(n).SizeDelta(); },
                [t](engine::Node& n, engine::Vec2 v) { t(n).SetSizeDelta(v); })
      .Property("anchorMin", [t](engine::Node& n) { return t(n).AnchorMin(); },
                [t](engine::Node& n, engine::Vec2 v) { t(n).SetAnchorMin(v); })
      .Property("anchorMax", [t](engine::Node& n) { return t(n).AnchorMax(); },
                [t](engine::Node& n, engine::Vec2 v) { t(n).SetAnchorMax(v); })
      .Property("pivot", [t](engine::Node& n) { return t(n).Pivot(); },
                [t](engine::Node& n, engine::Vec2 v) { t(n).SetPivot(v); })
      .Property("rect", [t](engine::Node& n) { return t(n).LocalRect(); })
      .Property("screenRect", [](engine::Node& n) { return engine::ScreenRectOf(n); })
      .Property("position", [t](engine::Node& n) { return t(n).Position(); },
                [t](engine::Node& n, engine::Vec3 v) { t(n).SetPosition(v); })
      // Lower-left, upper-left, upper-right, lower-right, in world (screen) space.
      .Method("GetWorldCorners", [t](engine::Node& n) {
        // The result is held in a local so that begin and end belong to the same object; calling
        // WorldCorners once for each could pair iterators of two temporaries.
        auto c = t(n).WorldCorners();
        return std::vector<engine::Vec3>(c.begin(), c.end());
      });
}

// Binds the event handle classes first, then the components. Where a base class is bound here it
// comes before the classes derived from it: Graphic before Image, RawImage and Text, and
// Selectable before Button, Toggle, Slider and InputField. Keep to that order when adding a
// component.
void BindComponents(Binder& b) {
  BindEventHandle<engine::Button>(b, "engine.ButtonClickedEvent");
  BindEventHandle<engine::Toggle, bool>(b, "engine.ToggleEvent");
  BindEventHandle<engine::Slider, float>(b, "engine.SliderEvent");
  BindEventHandle<engine::ScrollRect, engine::Vec2>(b, "engine.ScrollRectEvent");
  // One class covers both onValueChanged and onEndEdit, since both events carry a single string.
  BindEventHandle<engine::InputField, std::string>(b, "engine.InputFieldEvent");

  // vertexCount is not a stored number: each read calls BuildMesh and takes the size of the
  // result, so avoid polling it in a loop.
  b.Class<engine::Graphic, engine::Component>("engine.Graphic")
      .Property("color", &engine::Graphic::GetColor, &engine::Graphic::SetColor)
      .Property("raycastTarget", &engine::Graphic::RaycastTarget, &engine::Graphic::SetRaycastTarget)
      .Property("vertexCount", [](engine::Graphic& g) { return static_cast<int64_t>(g.BuildMesh().size()); });
  b.Class<engine::Image, engine::Graphic>("engine.Image");
  b.Class<engine::RawImage, engine::Graphic>("engine.RawImage");
  b.Class<engine::Text, engine::Graphic>("engine.Text")
      .Property("text", [](engine::Text& t) { return t.GetText(); },
                [](engine::Text& t, std::string s) { t.SetText(std::move(s)); })
      .Property("fontSize", &engine::Text::FontSize, &engine::Text::SetFontSize);
  b.Class<engine::Outline, engine::Component>("engine.Outline")
      .Property("effectColor", &engine::Outline::EffectColor, &engine::Outline::SetEffectColor)
      .Property("effectDistance", &engine::Outline::EffectDistance, &engine::Outline::SetEffectDistance);

  b.Class<engine::Selectable, engine::Component>("engine.Selectable")
      .Property("interactable", &engine::Selectable::Interactable, &engine::Selectable::SetInteractable)
      .Method("IsInteractable", &engine::Selectable::IsInteractable);
  b.Class<engine::Button, engine::Selectable>("engine.Button")
      .Property("onClick", EventProperty(&engine::Button::OnClick))
      .Method("Click", &engine::Button::Click);
  b.Class<engine::Toggle, engine::Selectable>("engine.Toggle")
      .Property("isOn", &engine::Toggle::IsOn, &engine::Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &engine::Toggle::SetIsOnWithoutNotify)
      .Property("group", &engine::Toggle::Group, &engine::Toggle::SetGroup)
      .Property("onValueChanged", EventProperty(&engine::Toggle::OnValueChanged));
  b.Class<engine::ToggleGroup, engine::Component>("engine.ToggleGroup")
      .Property("allowSwitchOff", &engine::ToggleGroup::AllowSwitchOff, &engine::ToggleGroup::SetAllowSwitchOff)
      .Method("AnyTogglesOn", &engine::ToggleGroup::AnyTogglesOn)
      .Method("SetAllTogglesOff", &engine::ToggleGroup::SetAllTogglesOff);
  b.Class<engine::Slider, engine::Selectable>("engine.Slider")
      .Property("value", &engine::Slider::Value, &engine::Slider::SetValue)
      .Property("minValue", &engine::Slider::MinValue, &engine::Slider::SetMinValue)
      .Property("maxValue", &engine::Slider::MaxValue, &engine::Slider::SetMaxValue)
      .Property("normalizedValue", &engine::Slider::NormalizedValue)
      .Property("onValueChanged", EventProperty(&engine::Slider::OnValueChanged));
  b.Class<engine::ScrollRect, engine::Component>("engine.ScrollRect")
      .Property("content", &engine::ScrollRect::Content, &engine::ScrollRect::SetContent)
      .Property("viewport", &engine::ScrollRect::Viewport, &engine::ScrollRect::SetViewport)
      .Property("horizontal", &engine::ScrollRect::Horizontal, &engine::ScrollRect::SetHorizontal)
      .Property("vertical", &engine::ScrollRect::Vertical, &engine::ScrollRect::SetVertical)
      .Property("normalizedPosition", &engine::ScrollRect::NormalizedPosition,
                &engine::ScrollRect::SetNormalizedPosition)
      .Property("dragging", &engine::ScrollRect::Dragging)
      .Property("onValueChanged", EventProperty(&engine::ScrollRect::OnValueChanged));
  b.Class<engine::InputField, engine::Selectable>("engine.InputField")
      .Property("text", [](engine::InputField& f) { return f.Text(); },
                [](engine::InputField& f, std::string s) { f.SetText(s); })
      .Property("characterLimit", &engine::InputField::CharacterLimit, &engine::InputField::SetCharacterLimit)
      .Property("isFocused", &engine::InputField::IsFocused)
      .Method("ActivateInputField", &engine::InputField::ActivateInputField)
      .Method("DeactivateInputField", &engine::InputField::DeactivateInputField)
      // A Lua hook gets the text as UTF-8 (a half pair reads as U+FFFD), the index and the unit,
      // and returns the unit to insert or 0.
      .Property("onValidateInput", [](engine::InputField& f) { return f.GetValidator() != nullptr; },
                [](engine::InputField& f, std::function<int32_t(std::string, int32_t, int32_t)> hook) {
                  // Assigning an empty function removes the validator. The getter tells only
                  // whether a validator is set; it does not give the hook back.
                  if (!hook) {
                    f.SetValidator(nullptr);
                    return;
                  }
                  // The hook is captured by copy because the validator outlives this setter call.
                  // It stays referenced until the field's validator is replaced or the field lets
                  // go of it.
                  f.SetValidator([hook](const std::u16string& text, int index, char16_t added) -> char16_t {
                    // The index is passed through unchanged although the text is converted, so it
                    // need not be a byte offset into the string the script sees: "éa" is two
                    // UTF-16 units but three UTF-8 bytes. The added unit arrives as a number, for
                    // example 97 for "a".
                    int32_t r = hook(engine::Utf16ToUtf8(text), index, added);
                    // Checks the range before narrowing to 16 bits. A result of 65 inserts "A",
                    // while 0, negative numbers and anything above 0xFFFF insert nothing; without
                    // the upper bound 0x10041 would be cut down to 0x41 and also insert "A".
                    return r > 0 && r <= 0xFFFF ? static_cast<char16_t>(r) : 0;
                  });
                })
      .Property("onValueChanged", EventProperty(&engine::InputField::OnValueChanged))
      .Property("onEndEdit", EventProperty(&engine::InputField::OnEndEdit));
  b.Class<engine::EventSystem, engine::Component>("engine.EventSystem")
      .Static("Current", [] {
        // Without a current world the result is a null event system, so a script should test it
        // before reading selected or dragThreshold.
        engine::World* w = engine::World::Current();
        return w ? engine::EventSystem::Current(*w) : nullptr;
      })
      .Property("selected", &engine::EventSystem::Selected, &engine::EventSystem::SetSelected)
      .Property("dragThreshold", &engine::EventSystem::DragThreshold, &engine::EventSystem::SetDragThreshold);
  b.Class<engine::AudioClip, engine::Object>("engine.AudioClip")
      .Property("length", [](engine::AudioClip& c) { return c.length; });
}

void BindInput(Binder& b) {
  // A lambda, not a captured pointer, so each read finds the input state of the world current at
  // that moment. With no world the members below fall back to 0, false or a zero vector, and
  // GetTouch to an empty optional.
  auto state = []() -> const engine::InputState* { return Input() ? &Input()->State() : nullptr; };
  b.Static("engine.Input")
      .StaticProperty("touchCount", [state] { return state() ? state()->TouchCount() : 0; })
      .Static("GetTouch",
              [state](int32_t i) -> std::optional<engine::Touch> {
                // A null touch becomes an empty optional. A found one is copied out, so what the
                // script holds does not change as later input alters the state.
                const engine::Touch* t = state() ? state()->GetTouch(i) : nullptr;
                return t ? std::optional<engine::Touch>(*t) : std::nullopt;
              })
      .StaticProperty("mousePosition", [state] { return state() ? state()->MousePosition() : engine::Vec2{}; })
      .Static("GetMouseButton", [state](int32_t b) { return state() && state()->GetMouseButton(b); })
      .Static("GetMouseButtonDown", [state](int32_t b) { return state() && state()->GetMouseButtonDown(b); })
      .Static("GetMouseButtonUp", [state](int32_t b) { return state() && state()->GetMouseButtonUp(b); })
      .StaticProperty("anyKey", [state] { return state() && state()->AnyKey(); })
      .Static("GetKey", [state](std::string k) { return state() && state()->GetKey(k); })
      .Static("GetKeyDown", [state](std::string k) { return state() && state()->GetKeyDown(k); })
      .StaticProperty("acceleration", [state] { return state() ? state()->Acceleration() : engine::Vec3{}; });

  using K = engine::InputEvent::Kind;
  // Apart from Schedule, these functions build one or two events and hand them to the current
  // world's queue through QueueNow. Schedule instead parses a whole text and sets its events out
  // over coming frames.
  b.Static("engine.TestInput")
      .Static("TouchDown", [](int32_t id, float x, float y) { QueueNow(At(K::TouchDown, id, x, y)); })
      .Static("TouchMove", [](int32_t id, float x, float y) { QueueNow(At(K::TouchMove, id, x, y)); })
      .Static("TouchUp", [](int32_t id, float x, float y) { QueueNow(At(K::TouchUp, id, x, y)); })
      .Static("MouseDown", [](int32_t b, float x, float y) { QueueNow(At(K::MouseDown, b, x, y)); })
      .Static("MouseMove", [](float x, float y) { QueueNow(At(K::MouseMove, 0, x, y)); })
      .Static("MouseUp", [](int32_t b, float x, float y) { QueueNow(At(K::MouseUp, b, x, y)); })
      .Static("Click",
              [](float x, float y) {
                // The press has to be queued before the release, both for button 0 at the same
                // point, so that they form a click.
                QueueNow(At(K::MouseDown, 0, x, y));
                QueueNow(At(K::MouseUp, 0, x, y));
              })
      .Static("Key",
              [](std::string name) {
                // The key's name travels in the event's text field, which Type uses too; the
                // event's kind tells the two apart.
                engine::InputEvent e = At(K::Key, 0, 0, 0);
                e.text = std::move(name);
                QueueNow(std::move(e));
              })
      .Static("Type",
              [](std::string text) {
                engine::InputEvent e = At(K::Text, 0, 0, 0);
                e.text = std::move(text);
                QueueNow(std::move(e));
              })
      .Static("Accel",
              [](float x, float y, float z) {
                engine::InputEvent e = At(K::Accel, 0, 0, 0);
                e.acceleration = {x, y, z};
                QueueNow(std::move(e));
              })
      .Static("Pause", [] { QueueNow(At(K::Pause, 0, 0, 0)); })
      .Static("Resume", [] { QueueNow(At(K::Resume, 0, 0, 0)); })
      .Static("Focus", [](bool on) { QueueNow(At(on ? K::FocusOn : K::FocusOff, 0, 0, 0)); })
      // Lines of the input format with frames counted from the next tick; a bad line is an error
      // naming it, and nothing of the text is scheduled.
      .NativeStatic("Schedule", [](lua_State* L) -> int {
        std::string text;
        if (!Get(L, 1, text)) return detail::ArgError(L, "TestInput.Schedule", 1, "string");
        // The text is parsed in full before the world is looked up or anything is scheduled. That
        // is what makes a bad line leave no events behind, and it means a bad line is reported
        // even when no world is running.
        engine::InputScript script = engine::ParseInputScript(text);
        if (!script.Ok()) return Fail(L, "TestInput.Schedule: " + script.error);
        engine::UiInput* input = Input();
        if (!input) return Fail(L, "no engine world is running");
        input->ScheduleFromNextTick(script.events);
        // Returns the number of events scheduled, not of frames or lines. The size is read after
        // the call above, so the events must not be moved into it.
        lua_pushinteger(L, static_cast<lua_Integer>(script.events.size()));
        return 1;
      });

  // Takes the scene's JSON text and an optional parent node. Bad arguments, a destroyed parent and
  // a missing world are reported through ArgError or Fail, while a scene that fails to load
  // returns nil and the error text, so a script can handle that case itself.
  b.Static("engine.SceneLoader").NativeStatic("LoadString", [](lua_State* L) -> int {
    std::string json;
    engine::Node* parent = nullptr;
    if (!Get(L, 1, json)) return detail::ArgError(L, "SceneLoader.LoadString", 1, "string");
    if (!Get(L, 2, parent)) return detail::ArgError(L, "SceneLoader.LoadString", 2, "engine.Node");
    // A null parent can mean that none was given or that the node has been destroyed, so the Lua
    // slot itself is checked. Without this test a destroyed parent would pass for no parent, and
    // the scene would load without one.
    if (!lua_isnoneornil(L, 2) && parent == nullptr) return Fail(L, "SceneLoader.LoadString: the parent is destroyed");
    // A given parent decides the world, so the new nodes are created in the same world as the node
    // they go under; the current world is used only when there is no parent.
    engine::World* world = parent ? &parent->GetWorld() : engine::World::Current();
    if (!world) return Fail(L, "no engine world is running");
    engine::SceneLoadOptions options;
    options.parent = parent;
    engine::SceneLoadResult result = engine::SceneLoader::LoadString(*world, json, "<script scene>", options);
    if (!result.Ok()) {
      lua_pushnil(L);
      Push(L, result.error);
      return 2;
    }
    Push(L, result.roots);
    return 1;
  });
}

}  // namespace

// The entry point of these bindings. It only registers classes and functions, and those that need
// a world look it up when called, so it can run before any world exists.
void BindEngineUi(Binder& binder) {
  BindRecords(binder);
  BindRectMembers(binder);
  BindComponents(binder);
  BindInput(binder);
}

}  // namespace luab
