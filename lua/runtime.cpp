#include "lua/runtime.h"

#include <stdexcept>

#include "context.h"
#include "engine/core/log.h"
#include "lua/classes.h"
#include "lua/stack.h"
#include "lua/value.h"

namespace luab {

void BindEngineCore(Binder& binder);  // engine_bindings.cpp
void BindEngineUi(Binder& binder);    // ui_bindings.cpp
void BindEngineCameraAudioPhysics(Binder& binder);  // camera_audio_physics_bindings.cpp
void BindEngineParticles(Binder& binder);           // particle_bindings.cpp

namespace {

void LogPrinted(const char* text, size_t size) noexcept { engine::Log::Info(std::string_view(text, size)); }

// Lua's print, to the log: arguments through tostring, separated by tabs, one line per call.
// Holds no C++ object while Lua may raise.
extern "C" int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  LogPrinted(text, size);
  return 0;
}

// lua_dump's writer: appends to a std::string; never lets an exception into the C code.
extern "C" int AppendDump(lua_State*, const void* data, size_t size, void* out) {
  try {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
  } catch (...) {
    return 1;
  }
}

// The function on top of the stack, dumped and handed over; the stack is left as it was.
void HandDump(lua_State* L, const std::function<void(std::string_view)>& take) {
  try {
    std::string dump;
    if (lua_dump(L, AppendDump, &dump, 0) != 0) return;
    take(dump);
  } catch (...) {
    // The dump only saves work later; the module loads all the same.
  }
}

int Search(detail::Context& context, lua_State* L) {
  std::string name;
  if (!Get(L, 1, name)) return Fail(L, "module name must be a string");
  for (auto& loader : context.loaders) {
    std::string path = name;
    LoadResult result = loader(path);
    if (result.kind == LoadResult::Kind::NotFound) continue;
    if (result.kind == LoadResult::Kind::Failed) return Fail(L, result.error);
    std::string chunk_name = "@" + path;
    // Text unless the loader vouches for the bytes: a malformed precompiled chunk can crash the
    // interpreter.
    const char* mode = result.precompiled ? "b" : "t";
    if (luaL_loadbufferx(L, result.bytes.data(), result.bytes.size(), chunk_name.c_str(), mode) != LUA_OK) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return Fail(L, "error loading module '" + name + "' from file '" + path + "':\n\t" + error);
    }
    if (result.on_compiled && !result.precompiled) HandDump(L, result.on_compiled);
    Push(L, path);
    return 2;
  }
  Push(L, "\n\tno module '" + name + "' in the script loaders");
  return 1;
}

void CreateGlobalTable(lua_State* L, const char* name) {
  lua_createtable(L, 0, 8);
  lua_setglobal(L, name);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options) {
  L_ = luaL_newstate();
  if (L_ == nullptr) throw std::runtime_error("cannot create a Lua state");
  context_ = std::make_unique<detail::Context>(L_, std::move(options.exposure));
  *static_cast<detail::Context**>(lua_getextraspace(L_)) = context_.get();
  context_->shared->L = L_;
  StackGuard guard(L_);

  luaL_openlibs(L_);
  lua_register(L_, "print", Print);
  context_->call_limit.seconds = options.call_time_limit;
  context_->call_limit.now = std::move(options.real_time);
  detail::InstallCallLimitHook(L_);

  detail::Context* context = context_.get();
  context_->searcher.name = "require";
  context_->searcher.candidates.push_back({[context](lua_State* L) { return Search(*context, L); }, {}, {}});
  lua_getglobal(L_, "package");
  lua_createtable(L_, 2, 0);
  lua_getfield(L_, -2, "searchers");
  lua_rawgeti(L_, -1, 1);  // the preload searcher
  lua_rawseti(L_, -3, 1);
  lua_pop(L_, 1);
  PushStableFunction(L_, &context_->searcher);
  lua_rawseti(L_, -2, 2);
  lua_setfield(L_, -2, "searchers");
  lua_pop(L_, 1);

  CreateGlobalTable(L_, "engine");
  CreateGlobalTable(L_, "shell");

  Binder binder(context_->registry);
  BindEngineCore(binder);
  BindEngineUi(binder);
  BindEngineCameraAudioPhysics(binder);
  BindEngineParticles(binder);
  for (BindFunction bind : RegisteredBindings()) bind(binder);
  for (BindFunction bind : options.bindings) bind(binder);
  context_->registry.Finish();
}

Runtime::~Runtime() {
  if (context_) context_->native_depth = 0;
  Dispose();
}

void Runtime::RegisterBuiltin(const std::string& name, lua_CFunction open) {
  if (L_ == nullptr) return;
  StackGuard guard(L_);
  luaL_getsubtable(L_, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L_, open);
  lua_setfield(L_, -2, name.c_str());
  lua_pop(L_, 1);
}

void Runtime::AddLoader(Loader loader) { context_->loaders.push_back(std::move(loader)); }

Status Runtime::DoString(std::string_view chunk, const std::string& chunk_name) {
  if (L_ == nullptr) return Status::Error("the Lua runtime is disposed");
  Status status;
  {
    StackGuard guard(L_);
    if (luaL_loadbufferx(L_, chunk.data(), chunk.size(), chunk_name.c_str(), "t") != LUA_OK) {
      std::string error = lua_tostring(L_, -1);
      lua_pop(L_, 1);
      return Status::Error(std::move(error));
    }
    status = ProtectedCall(L_, 0, 0);
  }
  if (context_->dispose_requested && context_->native_depth == 0) Dispose();
  return status;
}

void Runtime::Tick() {
  if (L_ == nullptr) return;
  ++tick_count_;
  if (context_->dispose_requested && context_->native_depth == 0) {
    Dispose();
    return;
  }
  std::vector<int> pending;
  {
    std::lock_guard lock(context_->shared->mutex);
    pending.swap(context_->shared->pending_unrefs);
  }
  for (int ref : pending) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
  // Finalizers are script code too.
  detail::CallLimitScope limit(L_);
  lua_gc(L_, LUA_GCSTEP, 0);
}

void Runtime::FullGc() {
  if (L_ == nullptr) return;
  detail::CallLimitScope limit(L_);
  lua_gc(L_, LUA_GCCOLLECT);
}

void Runtime::SetCallTimeLimit(double seconds) { context_->call_limit.seconds = seconds; }

double Runtime::CallTimeLimit() const { return context_->call_limit.seconds; }

bool Runtime::DisposeRequested() const { return L_ != nullptr && context_->dispose_requested; }

void Runtime::Dispose() {
  if (L_ == nullptr) return;
  if (context_->native_depth > 0) {
    // Called from a script: closing the state under the running code would pull the stack from
    // under it. Closed once control is back in C++ (the next Tick or the end of DoString).
    context_->dispose_requested = true;
    return;
  }
  lua_State* L = L_;
  L_ = nullptr;
  context_->shared->L = nullptr;
  lua_close(L);
}

}  // namespace luab
