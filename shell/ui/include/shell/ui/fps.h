#pragma once
// Shows the frame rate, frame time and local clock in the label on its node, refreshed every
// f_UpdateInterval seconds of real time: green from 30 fps, yellow from 15, red below.
// The numbers are formatted alone and joined to the colour tags and the clock text, so no text
// is ever read as a format. Frame-loop thread only.

#include <string>

#include "engine/core/component.h"
#include "engine/ui/text.h"

namespace shell {

class FPS : public engine::Component {
 public:
  std::string TypeName() const override { return "FPS"; }
  engine::Ref<engine::Text> fpsText;
  float f_UpdateInterval = 0.5f;
  double f_LastInterval = 0;
  int i_Frames = 0;
  float fps = 0;
  std::string time;
  std::string htmlColorTag;

  // "HH:MM:SS" of the engine's wall clock in local time (C locale).
  static std::string ClockText(engine::World& world);

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

}  // namespace shell
