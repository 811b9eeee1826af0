#pragma once
// A count of the changes that can move, show, hide or re-stack what is on screen: transforms,
// the hierarchy, activity, components attached, enabled or destroyed, and the few graphic and
// canvas settings that decide hit tests. Caches of derived layout (the event system's list of
// hit-test targets) keep the count they were built at and rebuild once it moved on.
//
// One count for the process (worlds share it: a change in one only costs another a rebuild).
// Bumped on the frame loop; reading it is safe anywhere.

#include <cstdint>

namespace engine {

uint64_t SceneRevision();
void BumpSceneRevision();

}  // namespace engine
