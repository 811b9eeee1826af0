#pragma once

namespace luab {
class Binder;
}

namespace shell {

// shell.CanvasAdjustor, shell.PlayAudioEffect, shell.RevisedAudioSource, shell.KeyTouchListener,
// shell.OpenGMControl, shell.PhysicsExtend, shell.FPS, shell.BoldTextEffect, shell.TiledImage,
// shell.CarouselItem, shell.MyEnhanceItem, shell.CarouselView, shell.CarouselDragArea,
// shell.EnhanceControl.
void BindUiScreens(luab::Binder& b);

}  // namespace shell
