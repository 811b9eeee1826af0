#include "engine/ui/ui_components.h"

#include "engine/core/component_registry.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"

namespace engine {

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<Canvas>("Canvas")
      .Integer("sortingOrder", [](Canvas& c, int v) { c.SetSortingOrder(v); })
      .Bool("overrideSorting", [](Canvas& c, bool v) { c.SetOverrideSorting(v); });

  registry.Register<Image>("Image")
      .ColorField("color", [](Image& g, Color v) { g.SetColor(v); })
      .Bool("raycastTarget", [](Image& g, bool v) { g.SetRaycastTarget(v); });

  registry.Register<Text>("Text")
      .String("text", [](Text& t, const std::string& v) { t.SetText(v); })
      .ColorField("color", [](Text& t, Color v) { t.SetColor(v); })
      .Integer("fontSize", [](Text& t, int v) { t.SetFontSize(v); })
      .Bool("raycastTarget", [](Text& t, bool v) { t.SetRaycastTarget(v); });

  registry.Register<Button>("Button").Bool("interactable", [](Button& b, bool v) { b.SetInteractable(v); });

  registry.Register<Slider>("Slider")
      .Number("minValue", [](Slider& s, double v) { s.SetMinValue(static_cast<float>(v)); })
      .Number("maxValue", [](Slider& s, double v) { s.SetMaxValue(static_cast<float>(v)); })
      .Number("value", [](Slider& s, double v) { s.SetValueWithoutNotify(static_cast<float>(v)); })
      .Bool("interactable", [](Slider& s, bool v) { s.SetInteractable(v); })
      .NodeRef("fillRect", [](Slider& s, Node* n) { s.SetFillRect(n); });

  registry.Register<EventSystem>("EventSystem");
}

}  // namespace engine
