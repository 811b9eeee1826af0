#pragma once
// Component types and scene fields of the screen, audio, input, debug, effect and carousel
// classes (called by RegisterUiToolkitComponents), and, linked with it, their Lua surface
// (ui_screens_bindings.cpp):
//   RevisedAudioSource  audioClip (asset)
//   OpenGMControl       m_checkValue
//   FPS                 f_UpdateInterval
//   BoldTextEffect      Alpha, Strength
//   TiledImage          the raw image's fields, nativeSize ([w,h])
//   CarouselView        scaleCurve, positionCurve, depthCurve (four numbers per key), listItems
//                       (nodes with a CarouselItem), startCenterIndex, cellWidth, lerpDuration,
//                       moveX, turnTime, depthFactor, factor, canAutoRotate
//   CanvasAdjustor, PlayAudioEffect, KeyTouchListener, CarouselItem, MyEnhanceItem,
//   CarouselDragArea, EnhanceControl: no fields

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterUiScreensComponents(engine::ComponentRegistry& registry);

}  // namespace shell
