/*
 * Describes the screen components to the component registry and hooks their script bindings into
 * the program. Each registration joins a type name to setters keyed by property name; a setter
 * takes the value it is given and writes it to a public field, or passes it to a method of the
 * component. RegisterUiScreensComponents expects a registry that already holds the engine's own
 * types, because one entry here inherits from one of them.
 */
#include "shell/ui/ui_screens_components.h"

#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "lua/exposure.h"
#include "shell/ui/audio_input_helpers.h"
#include "shell/ui/bold_text_effect.h"
#include "shell/ui/canvas_adjustor.h"
#include "shell/ui/carousel_drag_area.h"
#include "shell/ui/carousel_view.h"
#include "shell/ui/enhance_control.h"
#include "shell/ui/fps.h"
#include "shell/ui/my_enhance_item.h"
#include "shell/ui/tiled_image.h"
#include "ui_screens_bindings.h"

namespace shell {

// Stands in the same translation unit as the registrations, so a program that links
// RegisterUiScreensComponents links this line as well.
LUAB_BINDINGS(BindUiScreens);

void RegisterUiScreensComponents(engine::ComponentRegistry& registry) {
  registry.Register<CanvasAdjustor>("CanvasAdjustor");
  registry.Register<PlayAudioEffect>("PlayAudioEffect");
  registry.Register<RevisedAudioSource>("RevisedAudioSource")
      .AssetRef<engine::AudioClip>("audioClip",
                                   [](RevisedAudioSource& s, engine::AudioClip* c) { s.audioClip = c; });
  registry.Register<KeyTouchListener>("KeyTouchListener");
  // Numbers arrive as double and are narrowed to float by the setter, here and in the other Number
  // entries.
  registry.Register<OpenGMControl>("OpenGMControl").Number("m_checkValue", [](OpenGMControl& c, double v) {
    c.m_checkValue = static_cast<float>(v);
  });
  registry.Register<FPS>("FPS").Number("f_UpdateInterval",
                                       [](FPS& f, double v) { f.f_UpdateInterval = static_cast<float>(v); });
  registry.Register<BoldTextEffect>("BoldTextEffect")
      .Number("Alpha", [](BoldTextEffect& e, double v) { e.Alpha = static_cast<float>(v); })
      .Integer("Strength", [](BoldTextEffect& e, int v) { e.Strength = v; });
  // RawImage must be registered before this runs, since the result of Find is dereferenced at
  // once. RegisterUiToolkitComponents meets this by registering the engine components first.
  registry.Register<TiledImage>("TiledImage")
      .Inherit(*registry.Find("RawImage"))
      .Vector2("nativeSize", [](TiledImage& t, engine::Vec2 v) { t.nativeSize = v; });
  // The node list goes through SetItemNodes, which receives it whole, while the other properties
  // are plain assignments.
  registry.Register<CarouselView>("CarouselView")
      .Curve("scaleCurve", [](CarouselView& v, const engine::AnimationCurve& c) { v.scaleCurve = c; })
      .Curve("positionCurve", [](CarouselView& v, const engine::AnimationCurve& c) { v.positionCurve = c; })
      .Curve("depthCurve", [](CarouselView& v, const engine::AnimationCurve& c) { v.depthCurve = c; })
      .NodeRefs("listItems",
                [](CarouselView& v, const std::vector<engine::Node*>& nodes) { v.SetItemNodes(nodes); })
      .Integer("startCenterIndex", [](CarouselView& v, int i) { v.startCenterIndex = i; })
      .Number("cellWidth", [](CarouselView& v, double d) { v.cellWidth = static_cast<float>(d); })
      .Number("lerpDuration", [](CarouselView& v, double d) { v.lerpDuration = static_cast<float>(d); })
      .Number("moveX", [](CarouselView& v, double d) { v.moveX = static_cast<float>(d); })
      .Number("turnTime", [](CarouselView& v, double d) { v.turnTime = static_cast<float>(d); })
      .Integer("depthFactor", [](CarouselView& v, int i) { v.depthFactor = i; })
      .Number("factor", [](CarouselView& v, double d) { v.factor = static_cast<float>(d); })
      .Bool("canAutoRotate", [](CarouselView& v, bool b) { v.canAutoRotate = b; });
  // This type and the three after it take no properties of their own here, only a name.
  registry.Register<CarouselItem>("CarouselItem");
  registry.Register<MyEnhanceItem>("MyEnhanceItem");
  registry.Register<CarouselDragArea>("CarouselDragArea");
  registry.Register<EnhanceControl>("EnhanceControl");
}

}  // namespace shell
