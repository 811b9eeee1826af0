#include "shell/script_host/lua_manager.h"

#include <filesystem>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/prefs.h"
#include "engine/io/web_client.h"
#include "engine/platform/screen.h"
#include "engine/platform/system_info.h"
#include "lua/classes.h"
#include "lua/rapidjson_module.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/gen_config.h"
#include "shell/script_host/util.h"
#include "shell/script_host/xxtea.h"
#include "whole_file.h"

namespace shell {
namespace fs = std::filesystem;

std::string LuaManager::UpdatePath;
double LuaManager::callTimeLimit = 10;
bool LuaManager::cacheCompiledChunks = true;
float LuaManager::lastGCTime = 0;
std::shared_ptr<luab::Runtime> LuaManager::luaEnv;
std::function<void(float)> LuaManager::scheduler;
std::function<void()> LuaManager::pauseFunc;
std::function<void()> LuaManager::resumeFunc;
std::function<void(engine::Ref<engine::Object>)> LuaManager::playAudioFunc;
std::function<void(std::string)> LuaManager::tokenFunc;
std::unique_ptr<omvek::Signature> LuaManager::sign;
std::string LuaManager::key_ras(conch::settings::script_public_key);
std::string LuaManager::XXTEA_KEY(conch::settings::script_cipher_key);

namespace {

// Runtimes replaced while the app runs: closed at the end of the frame, when none of their code
// can be running (a script may have replaced luaEnv, or added a LuaManager, from inside one).
std::vector<std::shared_ptr<luab::Runtime>>& RetiredRuntimes() {
  static auto* retired = new std::vector<std::shared_ptr<luab::Runtime>>();
  return *retired;
}

// The chunk cache of the current runtime's loader.
std::weak_ptr<ChunkCache>& CurrentCache() {
  static auto* cache = new std::weak_ptr<ChunkCache>();
  return *cache;
}

// A Dispose asked for by a script waits until control is back in C++; the end of the frame is
// the first point where that holds whatever the script was called from (scheduler, callbacks).
// The frame's compiled chunks go to the cache's writer here in one batch; nothing waits for it,
// and a runtime closed here lets its cache finish them.
void CloseAtFrameEnd() {
  if (std::shared_ptr<ChunkCache> cache = CurrentCache().lock()) cache->WriteSoon();
  if (LuaManager::luaEnv && LuaManager::luaEnv->DisposeRequested()) LuaManager::luaEnv->Dispose();
  auto& retired = RetiredRuntimes();
  for (auto& runtime : retired)
    if (runtime != LuaManager::luaEnv) runtime->Dispose();
  std::erase_if(retired, [](const auto& runtime) { return runtime->Disposed() || runtime == LuaManager::luaEnv; });
}

// One late-phase hook per world. The runtime may outlive its world; the cache writes the world
// caused are finished when the world goes, so none is under way in a data directory it has left.
struct RuntimeCloser {
  explicit RuntimeCloser(engine::World& world) { world.AddPhaseHook(engine::FramePhase::Late, CloseAtFrameEnd); }
  ~RuntimeCloser() {
    if (std::shared_ptr<ChunkCache> cache = CurrentCache().lock()) cache->Flush();
  }
  RuntimeCloser(const RuntimeCloser&) = delete;
  RuntimeCloser& operator=(const RuntimeCloser&) = delete;
};

void Retire(std::shared_ptr<luab::Runtime> runtime) {
  if (!runtime) return;
  RetiredRuntimes().push_back(std::move(runtime));
  if (engine::World* world = engine::World::Current()) world->Service<RuntimeCloser>();
}

// Module names stay below the script directories.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
    start = slash + 1;
  }
  return true;
}

std::string Printable(const std::string& name) {
  std::string out;
  for (char c : name) out += (c == '\0') ? std::string("\\0") : std::string(1, c);
  return out;
}

// A packaged file through a file:// web request, waited for without yielding to the frame loop.
std::optional<std::string> ReadPackaged(const std::string& path) {
  engine::World* world = engine::World::Current();
  if (world == nullptr) {
    engine::Log::Error("LuaManager: no world to read " + path);
    return std::nullopt;
  }
  auto request = engine::WebRequest::Get("file://" + path);
  world->Service<engine::WebClient>().Send(request);
  request->WaitUntilDone();
  if (!request->Error().empty()) {
    engine::Log::Error(request->Error());
    return std::nullopt;
  }
  return std::string(request->Bytes());
}

std::optional<omvek::Bytes> Verify(std::string_view bytes) {
  if (!LuaManager::sign) return std::nullopt;
  return LuaManager::sign->Verify(bytes);
}

// One module's sealed file, read once into one buffer that verification and deciphering use.
struct SealedScript {
  std::string module;
  std::string bytes;
  bool from_update = false;
};

omvek::CryptoError LoadFailure(const std::string& module, const std::string& filepath, const std::string& reason) {
  return omvek::CryptoError("cannot load module '" + module + "' from '" + filepath + "': " + reason);
}

// Finds and reads the file of the module named in `filepath`, leaving there the path used.
SealedScript ReadSealed(const std::string& update_lua_path, const std::string& streaming_lua_path,
                        std::string& filepath) {
  SealedScript script{filepath, {}, false};
  std::string name = filepath;
  std::replace(name.begin(), name.end(), '.', '/');
  if (!StaysInside(name)) {
    engine::Log::Error("LuaManager: module name leaves the script directories: " + Printable(script.module));
    throw omvek::CryptoError("cannot load module '" + Printable(script.module) +
                             "': the name leaves the script directories");
  }
  const std::string update_file = update_lua_path + name + ".txt";
  // One open instead of a look first: most modules of a large game are read from here.
  const ReadOutcome outcome = ReadWholeFile(update_file, script.bytes);
  script.from_update = outcome != ReadOutcome::Missing;
  bool read = outcome == ReadOutcome::Read;
  if (script.from_update) {
    filepath = update_file;
  } else {
    filepath = streaming_lua_path + name + ".txt";
    std::optional<std::string> packaged = ReadPackaged(filepath);
    if (packaged) script.bytes = std::move(*packaged);
    read = packaged.has_value();
  }
  if (!read) throw LoadFailure(script.module, filepath, "the file is missing or unreadable");
  return script;
}

omvek::Bytes VerifyAndDecipher(const SealedScript& script, const std::string& filepath, std::string_view cipher_key) {
  std::optional<std::span<const std::uint8_t>> payload;
  if (LuaManager::sign) payload = LuaManager::sign->VerifiedPayload(omvek::AsBytes(script.bytes));
  if (!payload) {
    // A corrupt download hides the packaged copy; the path shows which file to replace.
    if (script.from_update)
      engine::Log::Error("LuaManager: the update copy of a script fails verification: " + filepath);
    throw LoadFailure(script.module, filepath, "the file fails verification");
  }
  try {
    return omvek::XXTEA::Decrypt(*payload, cipher_key);
  } catch (const omvek::CryptoError& e) {
    throw LoadFailure(script.module, filepath, std::string("the script cannot be deciphered (") + e.what() + ")");
  }
}

}  // namespace

omvek::Bytes LuaManager::LoadScript(const std::string& update_lua_path, const std::string& streaming_lua_path,
                                    std::string& filepath) {
  const SealedScript script = ReadSealed(update_lua_path, streaming_lua_path, filepath);
  return VerifyAndDecipher(script, filepath, XXTEA_KEY);
}

luab::Runtime::Loader LuaManager::MakeLoader(std::string update_lua_path, std::string streaming_lua_path,
                                             std::shared_ptr<ChunkCache> cache) {
  return [update = std::move(update_lua_path), streaming = std::move(streaming_lua_path),
          cache = std::move(cache)](std::string& path) {
    const SealedScript script = ReadSealed(update, streaming, path);
    ChunkCache::Digest digest{};
    // Without a verifier nothing loads, cached or not.
    const bool cached = cache && sign;
    if (cached) {
      digest = ChunkCache::DigestOf(omvek::AsBytes(script.bytes));
      if (std::optional<std::string> chunk = cache->Find(digest, "@" + path))
        return luab::LoadResult::Precompiled(std::move(*chunk));
    }
    luab::LoadResult result =
        luab::LoadResult::Found(std::string(omvek::AsText(VerifyAndDecipher(script, path, XXTEA_KEY))));
    if (cached)
      result.on_compiled = [cache, digest, name = "@" + path](std::string_view dump) {
        cache->StoreLater(digest, name, std::string(dump));
      };
    return result;
  };
}

omvek::Bytes LuaManager::CustomLoader(std::string& filepath) {
  return LoadScript(LuaUpdatePath, LuaStreamingPath, filepath);
}

std::shared_ptr<ChunkCache> LuaManager::OpenChunkCache(engine::World& world) {
  CurrentCache().reset();
  if (!cacheCompiledChunks || !sign) return nullptr;
  std::optional<omvek::Bytes> key = ChunkCache::InstallKey(world.Service<engine::Prefs>());
  if (!key) return nullptr;
  // Entries stay good only while the verifier key and the cipher key are the ones they were
  // made under.
  auto cache = std::make_shared<ChunkCache>(world.PersistentDataPath() / ChunkCache::kDirectoryName, *key,
                                            key_ras + '\n' + XXTEA_KEY);
  CurrentCache() = cache;
  return cache;
}

void LuaManager::OnCreate() {
  engine::World& world = GetWorld();
  world.Service<engine::Screen>().SetSleepTimeout(engine::Screen::kNeverSleep);
  // Absolute, so the file:// reads of packaged scripts do not depend on the working directory.
  std::error_code ec;
  fs::path packaged = fs::absolute(world.PackagedDataPath(), ec).lexically_normal();
  if (ec) packaged = world.PackagedDataPath();
  LuaStreamingPath = packaged.string() + "/lua/";
  // Unset, "" + "/lua/" would name a directory at the file system root.
  if (UpdatePath.empty()) {
    UpdatePath = (world.PersistentDataPath() / "update").string();
    engine::Log::Warning("LuaManager: no update path was handed over; using " + UpdatePath);
  }
  LuaUpdatePath = UpdatePath + "/lua/";
  world.SetTargetFrameRate(60);
  engine::Log::Info("persistentDataPath: " + world.PersistentDataPath().string());
  engine::Log::Info(std::string("platform: ") + engine::OsKindName(world.Service<engine::SystemInfo>().Os()));

  world.Service<RuntimeCloser>();
  Retire(std::move(luaEnv));
  luab::RuntimeOptions options{ScriptExposure(), {}};
  options.call_time_limit = callTimeLimit;
  luaEnv = std::make_shared<luab::Runtime>(std::move(options));
  luaEnv->RegisterBuiltin("rapidjson", luaopen_rapidjson);
  try {
    sign = std::make_unique<omvek::Signature>(key_ras);
  } catch (const std::exception& e) {
    // Without a verifier no script loads; the require of `main` says so.
    sign.reset();
    engine::Log::Error(std::string("LuaManager: the script public key is unusable: ") + e.what());
  }
  luaEnv->AddLoader(MakeLoader(LuaUpdatePath, LuaStreamingPath, OpenChunkCache(world)));
}

void LuaManager::OnStart() {
  if (!luaEnv) return;
  luab::Status status = luaEnv->DoString("require 'main'", "chunk");
  if (!status.Ok()) GetWorld().Fail("LuaException: " + status.Message());
}

void LuaManager::OnUpdate() {
  engine::World& world = GetWorld();
  if (static_cast<float>(world.Time().time) - lastGCTime > GCInterval) {
    if (luaEnv) luaEnv->Tick();
    lastGCTime = static_cast<float>(world.Time().time);
  }
  if (scheduler) scheduler(static_cast<float>(world.Time().delta_time));
}

void LuaManager::OnAppPause(bool paused) {
  engine::Log::Info(std::string("Pause:  ") + (paused ? "True" : "False"));
  if (paused) {
    if (pauseFunc) pauseFunc();
  } else {
    if (resumeFunc) resumeFunc();
  }
}

void LuaManager::DoString(const std::string& str) {
  if (!luaEnv) throw std::runtime_error("no script runtime");
  luab::Status status = luaEnv->DoString(str, "chunk");
  if (!status.Ok()) throw std::runtime_error(status.Message());
}

std::shared_ptr<engine::Bundle> LuaManager::VerifyBundle(const std::shared_ptr<engine::WebRequest>& www) {
  if (!www) throw std::invalid_argument("VerifyBundle needs a web request");
  std::optional<omvek::Bytes> payload = Verify(www->Bytes());
  if (!payload) engine::Log::Error(www->Url());
  omvek::Bytes plain = omvek::XXTEA::Decrypt(payload, XXTEA_KEY);
  std::string error;
  std::unique_ptr<engine::Bundle> bundle = engine::Bundle::LoadFromMemory(std::span<const uint8_t>(plain), error);
  if (!bundle) {
    engine::Log::Error("VerifyBundle: " + www->Url() + ": " + error);
    return nullptr;
  }
  return std::shared_ptr<engine::Bundle>(std::move(bundle));
}

void LuaManager::Destroy() {
  // From a script this takes effect at the end of the frame (see CloseAtFrameEnd).
  if (luaEnv) luaEnv->Dispose();
}

}  // namespace shell

// ---- what scripts see of the script host: shell.LuaManager, shell.LuaEnv, shell.omvek.XXTEA,
// shell.omvek.Signature, shell.Util, shell.FileDecrypt ----

namespace shell {
namespace {

// What scripts hold of a runtime: a weak handle, so a runtime is never kept alive by a value that
// lives inside it.
struct LuaEnvHandle {
  std::weak_ptr<luab::Runtime> runtime;
  std::shared_ptr<luab::Runtime> Lock() const {
    auto r = runtime.lock();
    if (!r) throw std::runtime_error("the script runtime is gone");
    return r;
  }
};

// One handle per runtime, so scripts see the same value each time they read luaEnv.
std::shared_ptr<LuaEnvHandle> CurrentEnvHandle() {
  static auto* handle = new std::shared_ptr<LuaEnvHandle>();
  if (!LuaManager::luaEnv) return nullptr;
  if (!*handle || (*handle)->runtime.lock() != LuaManager::luaEnv)
    *handle = std::make_shared<LuaEnvHandle>(LuaEnvHandle{LuaManager::luaEnv});
  return *handle;
}

// Verification gives the payload or nil, and never raises: absent data, data that is no string
// and a missing verifier all give nil.
int PushVerified(lua_State* L, int idx, omvek::Signature* sign) {
  if (sign == nullptr || lua_type(L, idx) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  size_t size = 0;
  const char* data = lua_tolstring(L, idx, &size);
  luab::Push(L, sign->Verify(std::string_view(data, size)));
  return 1;
}

void BindScriptHost(luab::Binder& b) {
  b.Class<LuaEnvHandle>("shell.LuaEnv")
      .Method("DoString",
              [](LuaEnvHandle& env, std::string chunk, std::optional<std::string> name) {
                luab::Status status = env.Lock()->DoString(chunk, name.value_or("chunk"));
                if (!status.Ok()) throw std::runtime_error(status.Message());
              })
      .Method("Tick", [](LuaEnvHandle& env) { env.Lock()->Tick(); })
      .Method("FullGc", [](LuaEnvHandle& env) { env.Lock()->FullGc(); })
      .Method("Dispose", [](LuaEnvHandle& env) { env.Lock()->Dispose(); });

  b.Class<LuaManager, engine::Component>("shell.LuaManager")
      .Static("setScheduler", &LuaManager::setScheduler)
      .Static("setPauseFunc", &LuaManager::setPauseFunc)
      .Static("setResumeFunc", &LuaManager::setResumeFunc)
      .Static("setPlayAudioFunc", &LuaManager::setPlayAudioFunc)
      .Static("setFirebaseToken", &LuaManager::setFirebaseToken)
      .Static("DoString", &LuaManager::DoString)
      .Static("VerifyBundle", &LuaManager::VerifyBundle)
      .StaticField("lastGCTime", &LuaManager::lastGCTime)
      .StaticProperty("GCInterval", [] { return LuaManager::GCInterval; })
      .StaticProperty("luaEnv", [] { return CurrentEnvHandle(); },
                      [](std::shared_ptr<LuaEnvHandle> env) {
                        std::shared_ptr<luab::Runtime> next = env ? env->runtime.lock() : nullptr;
                        if (next == LuaManager::luaEnv) return;
                        Retire(std::exchange(LuaManager::luaEnv, std::move(next)));
                      })
      .StaticField("key_ras", &LuaManager::key_ras)
      .StaticField("scheduler", &LuaManager::scheduler)
      .StaticField("pauseFunc", &LuaManager::pauseFunc)
      .StaticField("resumeFunc", &LuaManager::resumeFunc)
      .StaticField("playAudioFunc", &LuaManager::playAudioFunc)
      .StaticField("tokenFunc", &LuaManager::tokenFunc)
      .Field("LuaStreamingPath", &LuaManager::LuaStreamingPath)
      .Field("LuaUpdatePath", &LuaManager::LuaUpdatePath)
      // Lua has no out-parameters: the script source, then the path used.
      .NativeMethod("CustomLoader",
                    [](lua_State* L) -> int {
                      LuaManager* self = nullptr;
                      std::string path;
                      if (!luab::Get(L, 1, self) || self == nullptr)
                        return luab::Fail(L, "'LuaManager.CustomLoader' called on a destroyed object");
                      if (!luab::Get(L, 2, path)) return luab::detail::ArgError(L, "LuaManager.CustomLoader", 2, "string");
                      luab::Push(L, self->CustomLoader(path));
                      luab::Push(L, path);
                      return 2;
                    })
      .Method("Destroy", &LuaManager::Destroy);

  b.Static("shell.omvek.XXTEA")
      .Static("Encrypt", [](omvek::Bytes data, std::string key) { return omvek::XXTEA::Encrypt(data, key); })
      .Static("Decrypt", [](omvek::Bytes data, std::string key) { return omvek::XXTEA::Decrypt(data, key); });

  b.Class<omvek::Signature>("shell.omvek.Signature")
      .Static("new", [](std::string publicKey) { return std::make_shared<omvek::Signature>(publicKey); })
      .NativeMethod("Verify", [](lua_State* L) -> int {
        std::shared_ptr<omvek::Signature> self;
        if (!luab::Get(L, 1, self) || !self)
          return luab::Fail(L, "'Signature.Verify' needs a shell.omvek.Signature before the colon");
        return PushVerified(L, 2, self.get());
      });

  b.Static("shell.Util").NativeStatic("VerifyRsa", [](lua_State* L) -> int {
    return PushVerified(L, 1, Util::sign.get());
  });

  // The sealing key pair and the script key stay out of the scripts' reach: GetRSA, SetRSA and
  // XXTEA_KEY are not published.
  b.Static("shell.FileDecrypt")
      .StaticProperty("DELTA", [] { return FileDecrypt::DELTA; })
      .StaticProperty("MIN_LENGTH", [] { return static_cast<int32_t>(FileDecrypt::MIN_LENGTH); })
      .StaticProperty("SPECIAL_CHAR", [] { return std::string(1, FileDecrypt::SPECIAL_CHAR); })
      .Static("Encrypt", [](std::string data, std::string key) { return FileDecrypt::Encrypt(data, key); })
      .Static("Decrypt", [](std::string data, std::string key) { return FileDecrypt::Decrypt(data, key); })
      .Static("Sign", [](omvek::Bytes bytes) { return FileDecrypt::Sign(bytes); })
      .Static("SignXXTEA", [](omvek::Bytes bytes) { return FileDecrypt::SignXXTEA(bytes); });
}

LUAB_BINDINGS(BindScriptHost);

}  // namespace
}  // namespace shell
