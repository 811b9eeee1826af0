/*
 * Exposes the screen-level components to Lua: view-port fitting, audio, key and debug listeners,
 * ray casts, text and image effects, and the carousel. BindUiScreens is the single entry point and
 * leaves the carousel classes to BindCarousel. A Field is read and written in place, whereas a
 * Property goes through functions, so one given only a getter is read-only to scripts. Component
 * references are handed out as plain pointers through Get().
 */
#include "ui_screens_bindings.h"

#include "lua/classes.h"
#include "lua/value.h"
#include "shell/ui/audio_input_helpers.h"
#include "shell/ui/bold_text_effect.h"
#include "shell/ui/canvas_adjustor.h"
#include "shell/ui/carousel_drag_area.h"
#include "shell/ui/carousel_view.h"
#include "shell/ui/enhance_control.h"
#include "shell/ui/fps.h"
#include "shell/ui/my_enhance_item.h"
#include "shell/ui/physics_extend.h"
#include "shell/ui/tiled_image.h"

namespace shell {
namespace {

// Ray casts return (ok, hit): the hit is a fresh copy, nil when nothing was hit.
int PushCast(lua_State* L, bool ok, const engine::RaycastHit& hit) {
  // Two values are pushed on either path, matching the returned count, so a script can always
  // write "local ok, hit = ...". On a miss the hit argument is ignored, whatever the cast left in
  // it.
  lua_pushboolean(L, ok ? 1 : 0);
  if (ok)
    luab::Push(L, hit);
  else
    lua_pushnil(L);
  return 2;
}

void BindCarousel(luab::Binder& b) {
  // Bound before MyEnhanceItem, which names it as its base. ChildNameIdx is read-only, while
  // nameIdx is a raw member that scripts can overwrite.
  b.Class<CarouselItem, engine::Component>("shell.CarouselItem")
      .Property("CurveOffSetIndex", &CarouselItem::CurveOffSetIndex, &CarouselItem::SetCurveOffSetIndex)
      .Property("RealIndex", &CarouselItem::RealIndex, &CarouselItem::SetRealIndex)
      .Property("CenterOffSet", &CarouselItem::CenterOffSet, &CarouselItem::SetCenterOffSet)
      .Property("ChildNameIdx", &CarouselItem::ChildNameIdx)
      .Field("nameIdx", &CarouselItem::nameIdx)
      .Method("UpdateScrollViewItems", &CarouselItem::UpdateScrollViewItems)
      .Method("SetItemDepth", &CarouselItem::SetItemDepth)
      .Method("SetSelectState", &CarouselItem::SetSelectState)
      .Method("SetDisabled", &CarouselItem::SetDisabled)
      .Method("ShowOrHideEff", &CarouselItem::ShowOrHideEff);
  // isDisabled is a bare flag: assigning it does not run SetDisabled, which the class takes from
  // CarouselItem's binding.
  b.Class<MyEnhanceItem, CarouselItem>("shell.MyEnhanceItem")
      .Property("skeletonGraphic", [](MyEnhanceItem& i) { return i.skeletonGraphic.Get(); })
      .Field("isDisabled", &MyEnhanceItem::isDisabled)
      .Field("oldDelth", &MyEnhanceItem::oldDelth);
  using V = CarouselView;
  // GetInstance is a static property in spite of its verb, so scripts read it without calling it.
  // The script name OnStart leads to StartView in C++. The fields, among them curHorizontalValue
  // and canChangeItem, are live state of the view, and writing one runs none of its code.
  b.Class<V, engine::Component>("shell.CarouselView")
      .StaticProperty("GetInstance", [] { return V::GetInstance(); })
      .Method("OnStart", &V::StartView)
      .Method("OpenOrCloseInfoPanel", &V::OpenOrCloseInfoPanel)
      .Method("RotateToLeft", &V::RotateToLeft)
      .Method("RotateToRight", &V::RotateToRight)
      .Method("AutoRotateToLeft", &V::AutoRotateToLeft)
      .Method("SetHorizontalTargetItemIndex", &V::SetHorizontalTargetItemIndex)
      .Method("GetMoveCurveFactorCount", &V::GetMoveCurveFactorCount)
      .Method("LerpTweenToTarget", &V::LerpTweenToTarget)
      .Method("UpdateCarouselView", &V::UpdateCarouselView)
      .Method("GetXPosValue", &V::GetXPosValue)
      .Method("GetScaleValue", &V::GetScaleValue)
      .Method("SortCarouselItems", &V::SortCarouselItems)
      .Field("scaleCurve", &V::scaleCurve)
      .Field("positionCurve", &V::positionCurve)
      .Field("depthCurve", &V::depthCurve)
      .Field("startCenterIndex", &V::startCenterIndex)
      .Field("cellWidth", &V::cellWidth)
      .Field("totalHorizontalWidth", &V::totalHorizontalWidth)
      .Field("lerpDuration", &V::lerpDuration)
      .Field("moveX", &V::moveX)
      .Field("dFactor", &V::dFactor)
      .Field("canChangeItem", &V::canChangeItem)
      .Field("canAutoRotate", &V::canAutoRotate)
      .Field("curHorizontalValue", &V::curHorizontalValue)
      .Field("turnTime", &V::turnTime)
      .Field("deltaX", &V::deltaX)
      .Field("count", &V::count)
      .Field("factor", &V::factor)
      .Property("curCenterItem", [](V& v) { return v.curCenterItem.Get(); })
      .Property("listItems", [](V& v) {
        // Built anew on each read, with entry i matching listItems[i], null included. Adding to
        // the list in a script therefore does not add an item to the view.
        std::vector<CarouselItem*> out;
        for (const auto& i : v.listItems) out.push_back(i.Get());
        return out;
      });
  b.Class<CarouselDragArea, engine::Component>("shell.CarouselDragArea")
      .Method("SetScrollView", &CarouselDragArea::SetScrollView);
  // The cast picks the OnStart that takes a bool, because an overloaded name cannot be deduced
  // from its address alone. instance is a static reference, resolved again on each read.
  b.Class<EnhanceControl, engine::Component>("shell.EnhanceControl")
      .StaticProperty("instance", [] { return EnhanceControl::instance.Get(); })
      .Field("showCenterHeroCallback", &EnhanceControl::showCenterHeroCallback)
      .Field("rotateCallback", &EnhanceControl::rotateCallback)
      .Method("SetCallback", &EnhanceControl::SetCallback)
      .Method("OnStart", static_cast<void (EnhanceControl::*)(bool)>(&EnhanceControl::OnStart))
      .Method("OpenOrCloseInfoPanel", &EnhanceControl::OpenOrCloseInfoPanel);
}

}  // namespace

void BindUiScreens(luab::Binder& b) {
  // The camera and both flags can only be read. A script acts on the view port through the three
  // methods.
  b.Class<CanvasAdjustor, engine::Component>("shell.CanvasAdjustor")
      .Property("m_camera", [](CanvasAdjustor& a) { return a.m_camera.Get(); })
      .Property("m_bPad", [](CanvasAdjustor& a) { return a.m_bPad; })
      .Property("isApplySafeViewPort", [](CanvasAdjustor& a) { return a.isApplySafeViewPort; })
      .Method("applySafeViewPort", &CanvasAdjustor::applySafeViewPort)
      .Method("applyPadViewPort", &CanvasAdjustor::applyPadViewPort)
      .Method("restoreViewPort", &CanvasAdjustor::restoreViewPort);
  // effectEnabled is a static member, so one assignment switches it for all instances at once.
  b.Class<PlayAudioEffect, engine::Component>("shell.PlayAudioEffect")
      .StaticField("effectEnabled", &PlayAudioEffect::effectEnabled)
      .Property("audioSource", [](PlayAudioEffect& p) { return p.audioSource.Get(); })
      .Method("PlayAudio", &PlayAudioEffect::PlayAudio);
  // audioClip needs a pair of lambdas because the member is a reference wrapper: the getter
  // unwraps it and the setter assigns a plain pointer to it.
  b.Class<RevisedAudioSource, engine::Component>("shell.RevisedAudioSource")
      .Property(
          "audioClip", [](RevisedAudioSource& s) { return s.audioClip.Get(); },
          [](RevisedAudioSource& s, engine::AudioClip* c) { s.audioClip = c; })
      .Field("isFirst", &RevisedAudioSource::isFirst);
  b.Class<KeyTouchListener, engine::Component>("shell.KeyTouchListener")
      .Field("BackFunc", &KeyTouchListener::BackFunc)
      .Method("SetAction", &KeyTouchListener::SetAction);
  b.Class<OpenGMControl, engine::Component>("shell.OpenGMControl")
      .Field("OpenGMFunc", &OpenGMControl::OpenGMFunc)
      .Field("m_checkValue", &OpenGMControl::m_checkValue)
      .Method("SetAction", &OpenGMControl::SetAction);
  // Both casts work on the Lua stack directly, since the C++ calls return the hit through an
  // out-parameter and PushCast turns that into a second result. There is no self argument, so the
  // ray is at index 1.
  b.Static("shell.PhysicsExtend")
      .NativeStatic("Raycast",
                    [](lua_State* L) -> int {
                      engine::Ray ray;
                      if (!luab::Get(L, 1, ray))
                        return luab::detail::ArgError(L, "PhysicsExtend.Raycast", 1, "engine.Ray");
                      engine::RaycastHit hit;
                      bool ok = PhysicsExtend::Raycast(ray, hit);
                      return PushCast(L, ok, hit);
                    })
      .NativeStatic("RaycastMask", [](lua_State* L) -> int {
        engine::Ray ray;
        // Read as a double, the usual Lua number type, and narrowed to float only for the cast.
        double max_distance = 0;
        int32_t mask = 0;
        if (!luab::Get(L, 1, ray))
          return luab::detail::ArgError(L, "PhysicsExtend.RaycastMask", 1, "engine.Ray");
        // Arguments are checked in order and the first bad one ends the call: if both the distance
        // and the mask have the wrong type, the error names argument 2. No cast is made until all
        // three have been read.
        if (!luab::Get(L, 2, max_distance))
          return luab::detail::ArgError(L, "PhysicsExtend.RaycastMask", 2, "number");
        if (!luab::Get(L, 3, mask)) return luab::detail::ArgError(L, "PhysicsExtend.RaycastMask", 3, "int32");
        engine::RaycastHit hit;
        bool ok = PhysicsExtend::RaycastMask(ray, hit, static_cast<float>(max_distance), mask);
        return PushCast(L, ok, hit);
      });
  b.Class<FPS, engine::Component>("shell.FPS")
      .Field("f_UpdateInterval", &FPS::f_UpdateInterval)
      .Field("fps", &FPS::fps)
      .Field("time", &FPS::time)
      .Field("htmlColorTag", &FPS::htmlColorTag)
      .Field("i_Frames", &FPS::i_Frames);
  // RichText and TextComp can be read but not assigned, while Alpha and Strength are raw members.
  b.Class<BoldTextEffect, engine::Component>("shell.BoldTextEffect")
      .Field("Alpha", &BoldTextEffect::Alpha)
      .Field("Strength", &BoldTextEffect::Strength)
      .Property("RichText", [](BoldTextEffect& e) { return e.RichText; })
      .Property("TextComp", &BoldTextEffect::TextComp)
      .Method("SetText", &BoldTextEffect::SetText);
  // Assigning nativeSize resizes nothing by itself. The three methods multiply it, so it has to be
  // set before they are called: with nativeSize.x at 100, SetWidthMultiple(2.5) makes the rect 250
  // wide and keeps its height.
  b.Class<TiledImage, engine::RawImage>("shell.TiledImage")
      .Field("nativeSize", &TiledImage::nativeSize)
      .Method("SetWidthMultiple", &TiledImage::SetWidthMultiple)
      .Method("SetHeightMultiple", &TiledImage::SetHeightMultiple)
      .Method("SetWidthAndHeightMultiple", &TiledImage::SetWidthAndHeightMultiple);
  BindCarousel(b);
}

}  // namespace shell
