/*
 * Passes script calls on to whichever view CarouselView::GetInstance returns at that moment; with
 * no view, starting and panel calls do nothing.
 */
#include "shell/ui/enhance_control.h"

#include "shell/ui/carousel_view.h"

namespace shell {

engine::Ref<EnhanceControl> EnhanceControl::instance;

void EnhanceControl::SetCallback(std::function<void(int)> _showCenterHeroCallback,
                                 std::function<void(bool, int, int)> _rotateCallback) {
  showCenterHeroCallback = std::move(_showCenterHeroCallback);
  rotateCallback = std::move(_rotateCallback);
}

void EnhanceControl::OnStart(bool isShowSoldier) {
  CarouselView* view = CarouselView::GetInstance();
  if (!view) return;
  // Must be set before StartView, which does the first placement; otherwise the view keeps its
  // current width.
  if (isShowSoldier) view->cellWidth = 150;
  view->StartView();
}

void EnhanceControl::OpenOrCloseInfoPanel(bool isOpen) {
  if (CarouselView* view = CarouselView::GetInstance()) view->OpenOrCloseInfoPanel(isOpen);
}

}  // namespace shell
