/*
 * Holds a Lua value for C++ through a registry slot that Make takes and the destructor gives back.
 * Push, CallState and Alive consult the shared runtime state, whose L becomes null on disposal, so
 * a handle can outlive its Lua state. CallState also refuses threads other than the owner.
 */
#include "lua/reference.h"

#include <thread>

#include "context.h"
#include "engine/core/log.h"

namespace luab {

std::shared_ptr<Reference> Reference::Make(lua_State* L, int idx) {
  detail::Context* context = detail::GetContext(L);
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return std::shared_ptr<Reference>(new Reference(context->shared, ref));
}

Reference::~Reference() {
  if (ref_ == LUA_NOREF || ref_ == LUA_REFNIL) return;
  lua_State* L = runtime_->L.load();
  if (L == nullptr) return;
  if (std::this_thread::get_id() == runtime_->owner) {
    luaL_unref(L, LUA_REGISTRYINDEX, ref_);
  } else {
    // Other threads must not touch the Lua state, so they only queue the slot number;
    // Runtime::Tick swaps the queue out under this mutex and frees the slots.
    std::lock_guard lock(runtime_->mutex);
    runtime_->pending_unrefs.push_back(ref_);
  }
}

bool Reference::Push(lua_State* L) const {
  lua_State* main = runtime_->L.load();
  if (main == nullptr || L == nullptr || detail::GetContext(L)->shared != runtime_) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  return true;
}

lua_State* Reference::CallState() const {
  lua_State* L = runtime_->L.load();
  if (L == nullptr) return nullptr;
  if (std::this_thread::get_id() != runtime_->owner) {
    engine::Log::Error("Lua callback called off the frame loop's thread; skipped");
    return nullptr;
  }
  return L;
}

bool Reference::Alive() const { return runtime_->L.load() != nullptr; }

}  // namespace luab
