#include "engine/core/scene_revision.h"

#include <atomic>

namespace engine {

namespace {
// Atomic only so that tests running worlds on several threads stay well-defined.
std::atomic<uint64_t> revision{1};
}  // namespace

uint64_t SceneRevision() { return revision.load(std::memory_order_relaxed); }
void BumpSceneRevision() { revision.fetch_add(1, std::memory_order_relaxed); }

}  // namespace engine
