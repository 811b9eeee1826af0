#include "shell/map_movement/sprite_animation.h"

#include <algorithm>

namespace shell::Scripts::Sprite2dAnimator {

SpritePtr SpriteAnimation::getFrame(int32_t index) const {
  return index >= 0 && index < FramesCount() ? frames[static_cast<size_t>(index)] : nullptr;
}

int32_t SpriteAnimation::getFrameDuration(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < framesDuration.size() ? framesDuration[static_cast<size_t>(index)]
                                                                          : 1;
}

int32_t SpriteAnimatorEvent::AddListener(Listener listener, const void* tag) {
  int32_t id = next_id_++;
  entries_.push_back({id, std::make_shared<const Listener>(std::move(listener)), tag, false});
  return id;
}

void SpriteAnimatorEvent::RemoveListener(int32_t id) {
  for (auto& e : entries_)
    if (e.id == id) e.removed = removed_ = true;
  Drop();
}

void SpriteAnimatorEvent::RemoveAllListeners() {
  for (auto& e : entries_) e.removed = removed_ = true;
  Drop();
}

bool SpriteAnimatorEvent::HasListenerTagged(const void* tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [tag](const Entry& e) { return !e.removed && e.tag == tag; });
}

int32_t SpriteAnimatorEvent::ListenerCount() const {
  return static_cast<int32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void SpriteAnimatorEvent::Invoke(BaseAnimator* animator) {
  // By index over the entries present now; the vector may grow (and move) under a listener, so
  // each listener is held by its own pointer during its call. Entries removed meanwhile are skipped.
  ++depth_;
  for (size_t i = 0, n = entries_.size(); i < n; ++i) {
    if (entries_[i].removed) continue;
    std::shared_ptr<const Listener> listener = entries_[i].listener;
    if (*listener) (*listener)(animator);
  }
  --depth_;
  Drop();
}

void SpriteAnimatorEvent::Drop() {
  if (depth_ > 0 || !removed_) return;
  removed_ = false;
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

}  // namespace shell::Scripts::Sprite2dAnimator
