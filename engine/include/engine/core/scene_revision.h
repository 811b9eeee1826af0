#pragma once
// A count of the changes that can move, show, hide or re-stack what is on screen: transforms,
// the hierarchy, activity, components attached, enabled or destroyed, and the few graphic and
// canvas settings that decide hit tests. Caches of derived layout (the event system's list of
// hit-test targets) keep the count they were built at and rebuild once it moved on.
//
// One count per thread, shared by the worlds on it (a change in one only costs another a
// rebuild): a world and the caches built from it live on its frame-loop thread, and a transform
// set a thousand times a frame then costs a plain increment.

#include <cstdint>

namespace engine {

namespace detail {
constinit inline thread_local uint64_t scene_revision = 1;
}  // namespace detail

inline uint64_t SceneRevision() {
  return detail::scene_revision;
}
inline void BumpSceneRevision() {
  ++detail::scene_revision;
}

}  // namespace engine
