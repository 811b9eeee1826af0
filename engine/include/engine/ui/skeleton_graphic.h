#pragma once
// The stand-in for a skeletal-animation runtime's UI graphic: a quad over its rect in its
// colour (tinted by its material), with an animation clock. Every update the animation time
// advances by the frame's delta time x the time scale, so a time scale of 0 is a paused
// animation that tests can observe. Frame-loop thread only.

#include <string>

#include "engine/core/assets.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"

namespace engine {

class SkeletonGraphic : public Graphic {
 public:
  SkeletonGraphic() { SetRaycastTarget(false); }
  float TimeScale() const { return time_scale_; }
  void SetTimeScale(float scale) { time_scale_ = scale; }
  Material* GetMaterial() const { return material_.Get(); }
  void SetMaterial(Material* material) { material_ = material; }
  // Seconds of animation played so far.
  double AnimationTime() const { return animation_time_; }
  const std::string& AnimationName() const { return animation_; }
  void SetAnimationName(std::string name) { animation_ = std::move(name); }

 protected:
  void OnUpdate() override;
  void PopulateMesh(std::vector<UiVertex>& out) const override;

 private:
  float time_scale_ = 1;
  Ref<Material> material_;
  double animation_time_ = 0;
  std::string animation_;
};

}  // namespace engine
