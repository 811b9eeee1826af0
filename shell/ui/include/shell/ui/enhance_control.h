#pragma once
// The scripts' handle on the carousel: its two callbacks, its start and its information-panel
// mode. The controller created last is `instance`; the carousel and its items report through it.

#include <functional>
#include <string>

#include "engine/core/component.h"

namespace shell {

class EnhanceControl : public engine::Component {
 public:
  std::string TypeName() const override { return "EnhanceControl"; }
  static engine::Ref<EnhanceControl> instance;

  std::function<void(int)> showCenterHeroCallback;
  std::function<void(bool, int, int)> rotateCallback;

  void SetCallback(std::function<void(int)> _showCenterHeroCallback,
                   std::function<void(bool, int, int)> _rotateCallback);
  // Starts the carousel view (CarouselView::GetInstance); soldiers take 150 per cell.
  void OnStart(bool isShowSoldier);
  void OpenOrCloseInfoPanel(bool isOpen);

 protected:
  void OnCreate() override { instance = this; }
  using engine::Component::OnStart;  // the engine's start hook stays empty
};

}  // namespace shell
