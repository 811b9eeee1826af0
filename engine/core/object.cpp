/*
 * Gives each object a unique id and a shared liveness record, whose pointer is cleared on
 * destruction so that holders of the record can tell the object is gone.
 */
#include "engine/core/object.h"

#include <atomic>

#include "engine/core/scene_revision.h"

namespace engine {

void Object::MarkDestroyPending() {
  // Repeated marks change nothing, so only the first bumps the revision.
  if (!destroy_pending_) BumpSceneRevision();
  destroy_pending_ = true;
}
namespace {
std::atomic<uint64_t> next_instance_id{1};
}

Object::Object()
    : liveness_(std::allocate_shared<detail::Liveness>(ObjectArenaAllocator<detail::Liveness>{})),
      instance_id_(next_instance_id.fetch_add(1)) {
  liveness_->object = this;
}

Object::~Object() {
  liveness_->object = nullptr;
  ++detail::objects_gone;
}

void Object::Destroy(Object* object) {
  if (object == nullptr || object->destroy_pending_) return;
  object->RequestDestroy();
}

}  // namespace engine
