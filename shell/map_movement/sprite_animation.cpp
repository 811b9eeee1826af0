/*
 * Keeps a shareable copy of an animation's frames and manages the listeners of animation events so
 * that the list can change while it is in use. While depth_ is above zero, new listeners wait in
 * added_ and removed ones are merely marked, so entries_ neither grows nor shifts. Once depth_ is
 * zero again, Drop erases the marked entries and takes in the waiting ones.
 */
#include "shell/map_movement/sprite_animation.h"

#include <algorithm>

namespace shell::Scripts::Sprite2dAnimator {

// shared_ is a copy, so later edits to frames do not show in it until this runs again.
void SpriteAnimation::shareFrames() const {
  shared_ = std::make_shared<const engine::SpriteFrameList>(frames);
}

int32_t SpriteAnimatorEvent::AddListener(Listener listener, const void* tag) {
  int32_t id = next_id_++;
  ChangeEventWiring();
  (depth_ > 0 ? added_ : entries_).push_back({id, std::move(listener), tag, false});
  return id;
}

// Searches both lists, since a listener may be removed while it still waits in added_. An unknown
// id changes nothing.
void SpriteAnimatorEvent::RemoveListener(int32_t id) {
  for (auto* list : {&entries_, &added_})
    for (auto& e : *list)
      if (e.id == id) e.removed = removed_ = true;
  Drop();
}

void SpriteAnimatorEvent::RemoveListenersTagged(const void* tag) {
  for (auto* list : {&entries_, &added_})
    for (auto& e : *list)
      if (e.tag == tag) e.removed = removed_ = true;
  Drop();
}

void SpriteAnimatorEvent::RemoveAllListeners() {
  for (auto* list : {&entries_, &added_})
    for (auto& e : *list) e.removed = removed_ = true;
  Drop();
}

bool SpriteAnimatorEvent::HasListenerTagged(const void* tag) const {
  auto tagged = [tag](const Entry& e) { return !e.removed && e.tag == tag; };
  return std::any_of(entries_.begin(), entries_.end(), tagged) ||
         std::any_of(added_.begin(), added_.end(), tagged);
}

int32_t SpriteAnimatorEvent::ListenerCount() const {
  auto live = [](const Entry& e) { return !e.removed; };
  return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(), live) +
                              std::count_if(added_.begin(), added_.end(), live));
}

void SpriteAnimatorEvent::Drop() {
  ChangeEventWiring();
  if (depth_ > 0) return;
  if (removed_) {
    removed_ = false;
    std::erase_if(entries_, [](const Entry& e) { return e.removed; });
    std::erase_if(added_, [](const Entry& e) { return e.removed; });
  }
  if (added_.empty()) return;
  // Appending at the end keeps listeners in the order they were added.
  for (auto& e : added_) entries_.push_back(std::move(e));
  added_.clear();
}

}  // namespace shell::Scripts::Sprite2dAnimator
