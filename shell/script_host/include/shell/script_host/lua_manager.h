#pragma once
// The script host: owns the one Lua runtime of the app, serves every `require` of a game script
// from signed, XXTEA-enciphered files, runs `main`, and relays frames, pauses and resumes.
//
// Lifecycle (frame loop only):
//   OnCreate   screen never sleeps, script paths, 60 fps, two log lines, a new runtime in luaEnv
//              with the "rapidjson" built-in, `sign` from key_ras, CustomLoader as module loader
//   OnStart    runs "require 'main'"; a script error there ends the run (World::Fail)
//   OnUpdate   collector tick when more than GCInterval seconds of game time passed since
//              lastGCTime, then scheduler(delta time)
//   OnAppPause logs "Pause:  True"/"Pause:  False", then pauseFunc or resumeFunc
//
// Module names are looked up as <dir>/lua/<name with "." as "/">.txt, first below the update
// directory (which wins even when its file fails verification), then below the packaged data
// directory through a file:// web request. A name that would leave those directories (a NUL
// byte, an absolute path, a ".." segment) fails like a missing module.
//
// A verified script's compiled chunk is kept in the chunk cache (chunk_cache.h) below the
// persistent data directory; the next load of the same sealed file takes the chunk from there
// instead of verifying, deciphering and compiling it again. Entries are written on the cache's
// writer thread while the scripts go on; the frame loop does not wait for them. Only that cache
// supplies precompiled chunks: a script whose plaintext is one is refused.
//
// The static state lives for the whole run and outlives any one instance.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/io/bundle.h"
#include "engine/io/web_request.h"
#include "lua/runtime.h"
#include "shell/script_host/chunk_cache.h"
#include "shell/script_host/crypto_types.h"
#include "shell/script_host/signature.h"

namespace shell {

class LuaManager : public engine::Component {
 public:
  std::string TypeName() const override { return "LuaManager"; }

  // The update directory (persistent data + "/update"). VersionCheck sets it together with its own
  // VersionCheck::UpdatePath, before it adds this component; read once, in OnCreate.
  static std::string UpdatePath;

  // Real time in seconds that one call into the scripts may take (`main`, the scheduler, any
  // callback; 0: no limit). Past it the call fails with a script error naming the chunk and line
  // it was running: in `main` that ends the run, in a callback it is logged and frames go on.
  // Read when the runtime is made (OnCreate); luaEnv->SetCallTimeLimit changes a running one.
  static double callTimeLimit;

  // Whether OnCreate sets up the chunk cache (default true). Read once, in OnCreate.
  static bool cacheCompiledChunks;

  static float lastGCTime;
  static constexpr float GCInterval = 1.0f;
  static std::shared_ptr<luab::Runtime> luaEnv;
  static std::function<void(float)> scheduler;
  static std::function<void()> pauseFunc;
  static std::function<void()> resumeFunc;
  // Takes the audio clip to play (an engine object; null when the caller had none).
  static std::function<void(engine::Ref<engine::Object>)> playAudioFunc;
  static std::function<void(std::string)> tokenFunc;
  static std::unique_ptr<omvek::Signature> sign;
  // Base64 PUBLICKEYBLOB of the script verifier; the build setting script_public_key.
  static std::string key_ras;

  std::string LuaStreamingPath;
  std::string LuaUpdatePath;

  static void setScheduler(std::function<void(float)> func) { scheduler = std::move(func); }
  static void setPauseFunc(std::function<void()> func) { pauseFunc = std::move(func); }
  static void setResumeFunc(std::function<void()> func) { resumeFunc = std::move(func); }
  static void setPlayAudioFunc(std::function<void(engine::Ref<engine::Object>)> func) {
    playAudioFunc = std::move(func);
  }
  static void setFirebaseToken(std::function<void(std::string)> func) { tokenFunc = std::move(func); }

  // Runs `str` as a chunk named "chunk"; throws std::runtime_error with the script error (and
  // its traceback), which reaches a calling script as a Lua error.
  static void DoString(const std::string& str);
  // Verifies and deciphers the bytes of a finished web request and loads the content bundle in
  // them. Throws when they do not verify (after logging the request's URL) or do not decipher;
  // null (and an error line) when the deciphered bytes are no bundle.
  static std::shared_ptr<engine::Bundle> VerifyBundle(const std::shared_ptr<engine::WebRequest>& www);

  // The module loader: gets the module name in `filepath`, leaves there the path of the file it
  // used and returns the script source. Throws omvek::CryptoError, naming the module, the file and
  // the reason, when the script is missing, fails verification or cannot be deciphered; an update
  // copy that fails verification also gets a log line with its path.
  omvek::Bytes CustomLoader(std::string& filepath);
  // Disposes of the runtime: at once from C++; called from a script, in the late phase of the
  // frame (whatever the game time scale). A runtime that a script replaces in luaEnv is closed
  // there too.
  void Destroy();

  // The loader's work, with the two script directories ("<dir>/lua/") given.
  static omvek::Bytes LoadScript(const std::string& update_lua_path, const std::string& streaming_lua_path,
                                 std::string& filepath);
  // The runtime's loader that OnCreate installs: LoadScript's lookup and checks, through `cache`
  // when there is one (and a verifier in `sign`): a cached chunk for the same sealed file is loaded
  // as it is, and a compiled script's chunk is stored there.
  static luab::Runtime::Loader MakeLoader(std::string update_lua_path, std::string streaming_lua_path,
                                          std::shared_ptr<ChunkCache> cache);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnAppPause(bool paused) override;

 private:
  // Null when switched off, without a verifier, or when the install key cannot be kept.
  static std::shared_ptr<ChunkCache> OpenChunkCache(engine::World& world);

  static std::string XXTEA_KEY;
};

}  // namespace shell
