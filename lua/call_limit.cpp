#include <chrono>

#include "context.h"

namespace luab::detail {
namespace {

// Often enough to stop within a fraction of a millisecond, rarely enough to cost nothing.
constexpr int kHookInstructions = 10000;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The limit in seconds when the running call is past its deadline, else 0.
double PastDeadline(lua_State* L) noexcept {
  Context* context = GetContext(L);
  if (context == nullptr) return 0;
  CallLimit& limit = context->call_limit;
  if (limit.depth == 0 || limit.seconds <= 0) return 0;
  if (!limit.expired) {
    if ((limit.now ? limit.now() : SteadySeconds()) < limit.deadline) return 0;
    limit.expired = true;
    // Every instruction from now on, in the main thread too, so that no pcall or coroutine in
    // the script keeps it going.
    if (lua_State* main = context->shared->L.load(); main != nullptr && main != L)
      lua_sethook(main, lua_gethook(L), LUA_MASKCOUNT, 1);
  }
  return limit.seconds;
}

// Holds no C++ object: lua_error leaves by longjmp.
extern "C" void CallLimitHook(lua_State* L, lua_Debug* ar) {
  const double limit = PastDeadline(L);
  if (limit <= 0) {
    if (lua_gethookcount(L) != kHookInstructions) lua_sethook(L, CallLimitHook, LUA_MASKCOUNT, kHookInstructions);
    return;
  }
  lua_sethook(L, CallLimitHook, LUA_MASKCOUNT, 1);
  lua_getinfo(L, "Sl", ar);
  lua_pushfstring(L, "%s:%d: script stopped: it ran past the limit of %f s of real time per call into the scripts",
                  ar->short_src, ar->currentline, static_cast<lua_Number>(limit));
  lua_error(L);
}

}  // namespace

void InstallCallLimitHook(lua_State* L) { lua_sethook(L, CallLimitHook, LUA_MASKCOUNT, kHookInstructions); }

CallLimitScope::CallLimitScope(lua_State* L) : context_(GetContext(L)) {
  if (context_ == nullptr) return;
  CallLimit& limit = context_->call_limit;
  if (limit.depth++ == 0 && limit.seconds > 0) {
    limit.expired = false;
    limit.deadline = (limit.now ? limit.now() : SteadySeconds()) + limit.seconds;
  }
}

CallLimitScope::~CallLimitScope() {
  if (context_ == nullptr) return;
  CallLimit& limit = context_->call_limit;
  if (--limit.depth > 0 || !limit.expired) return;
  limit.expired = false;
  if (lua_State* main = context_->shared->L.load()) InstallCallLimitHook(main);
}

}  // namespace luab::detail
