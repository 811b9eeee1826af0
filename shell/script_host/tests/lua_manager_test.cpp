// The script host on a real Lua runtime, real sealed files in a temporary directory and a world on
// a manual clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conch/settings.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/bundle.h"
#include "engine/io/prefs.h"
#include "engine/platform/screen.h"
#include "lua/value.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"
#include "shell/script_host/util.h"
#include "shell/script_host/xxtea.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// One key pair for the whole suite: generating one takes a while.
EVP_PKEY* TestKey() {
  // Built on the first call and kept until the process ends. Callers borrow the pointer and must
  // not free it.
  static omvek::RsaKey key = omvek::GenerateRsaKey(1024);
  return key.get();
}

// Produces what the host expects of a script file: the source enciphered, then signed. The key is
// passed in, so the static key pair of FileDecrypt need not be set.
std::string Seal(std::string_view source) {
  return std::string(omvek::AsText(FileDecrypt::SignXXTEA(omvek::AsBytes(source), nullptr, TestKey())));
}

// The host keeps its runtime, callbacks and verifier in statics, which would otherwise carry over
// from one test to the next. `key_ras`, `UpdatePath` and `cacheCompiledChunks` are not touched
// here; a test that changes them has to put them right itself.
void ResetStatics() {
  LuaManager::luaEnv.reset();
  LuaManager::scheduler = nullptr;
  LuaManager::pauseFunc = nullptr;
  LuaManager::resumeFunc = nullptr;
  LuaManager::playAudioFunc = nullptr;
  LuaManager::tokenFunc = nullptr;
  LuaManager::sign.reset();
  // Each test's game time starts again at zero, so the time of the last collector tick must too.
  LuaManager::lastGCTime = 0;
}

// Gives each test its own directory tree, clock, log capture and world. A test writes sealed
// scripts with Main and Put, adds the host with Start, and drives frames with Step. Results are
// read back from Lua globals.
class LuaManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    // Must be set before Start, because the host's verifier is made from this text and does not
    // follow later changes to it.
    LuaManager::key_ras = omvek::ExportPublicKeyText(TestKey());
    LuaManager::UpdatePath = (dir_.Path() / "data" / "update").string();
    // Only the package directory is made here. The update directory appears when a test puts a
    // file in it, so by default scripts come from the package.
    fs::create_directories(dir_.Path() / "package" / "lua");
  }
  // Runs before the members are destroyed, so the static reference to the runtime is dropped while
  // `world_` still exists.
  void TearDown() override {
    ResetStatics();
    LuaManager::UpdatePath.clear();
  }

  fs::path Update(const std::string& rel) const { return dir_.Path() / "data" / "update" / "lua" / rel; }
  fs::path Packaged(const std::string& rel) const { return dir_.Path() / "package" / "lua" / rel; }
  static void Put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    conch_testing::WriteFile(path, bytes);
  }
  void Main(std::string_view source) { Put(Packaged("main.txt"), Seal(source)); }

  // Adds the script host; the next Step starts `main`.
  LuaManager* Start() {
    node_ = engine::Node::Create(world_, "Startup");
    return node_->AddComponent<LuaManager>();
  }
  // A quarter of a second is exact in binary, so summed frame times land exactly on limits such as
  // 1.0.
  void Step(double seconds = 0.25) {
    clock_->Advance(seconds);
    world_.Tick();
  }
  // Gives a global as the text Lua's tostring would show: an unset name reads "nil", a boolean
  // "true" or "false". Only globals can be read this way, so tests copy table fields into one
  // first.
  std::string Global(const char* name) {
    lua_State* L = LuaManager::luaEnv->State();
    lua_getglobal(L, name);
    size_t n = 0;
    const char* s = luaL_tolstring(L, -1, &n);
    std::string text(s, n);
    // Two values come off: the global and the string luaL_tolstring pushed above it. The text is
    // copied before that, since Lua may free its own string once it is off the stack.
    lua_pop(L, 2);
    return text;
  }
  // A failing ASSERT returns from this helper only. The calling test goes on, with the failure
  // recorded.
  void Lua(const std::string& code) {
    luab::Status status = LuaManager::luaEnv->DoString(code, "=test");
    ASSERT_TRUE(status.Ok()) << status.Message();
  }

  engine::ScopedLogCapture log_;
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  // Members are built in the order declared, so the clock and the directory must stay above the
  // world that uses them. Destruction runs in reverse: the world goes first, then the directory
  // below it.
  engine::World world_{engine::WorldOptions{clock_, dir_.Path() / "data", dir_.Path() / "package"}};
  engine::Node* node_ = nullptr;
};

TEST_F(LuaManagerTest, CreationPreparesTheHostAndStartRunsMain) {
  Main("started = true");
  Start();
  EXPECT_EQ(world_.Service<engine::Screen>().SleepTimeout(), engine::Screen::kNeverSleep);
  EXPECT_EQ(world_.TargetFrameRate(), 60);
  EXPECT_TRUE(log_.Sink().Contains("persistentDataPath: " + (dir_.Path() / "data").string()));
  EXPECT_TRUE(log_.Sink().Contains("platform: "));
  // The runtime exists as soon as the component is added; `main` waits for the first frame.
  ASSERT_TRUE(LuaManager::luaEnv);
  EXPECT_EQ(Global("started"), "nil");  // not before the component first becomes active
  Step();
  EXPECT_EQ(Global("started"), "true");
  EXPECT_FALSE(world_.QuitRequested());
}

TEST_F(LuaManagerTest, NestedModuleIsLookedUpInTheUpdateDirectoryFirstAndItsPathReported) {
  // Dots in a module name become directories and ".txt" is added, so 'a.b.c' is a/b/c.txt. The
  // second result of `require` is the value the loader passes along, here the path of the file
  // used.
  Main(R"lua(
    local m, path = require 'a.b.c'
    result = m .. "|" .. path
    local p, ppath = require 'x.y'
    packaged = p .. "|" .. ppath
  )lua");
  Put(Update("a/b/c.txt"), Seal("return 'update'"));
  Put(Packaged("a/b/c.txt"), Seal("return 'packaged'"));
  Put(Packaged("x/y.txt"), Seal("return 'only packaged'"));
  LuaManager* host = Start();
  Step();
  EXPECT_EQ(host->LuaUpdatePath, (dir_.Path() / "data" / "update").string() + "/lua/");
  EXPECT_EQ(Global("result"), "update|" + Update("a/b/c.txt").string());
  EXPECT_EQ(Global("packaged"), "only packaged|" + fs::absolute(Packaged("x/y.txt")).string());
}

TEST_F(LuaManagerTest, WithoutAnUpdatePathTheUpdateDirectoryIsBelowPersistentData) {
  LuaManager::UpdatePath.clear();
  Main("");
  LuaManager* host = Start();
  // The fallback equals the path SetUp had assigned, so this check alone could not tell them
  // apart. The log line below shows that the fallback was taken.
  EXPECT_EQ(host->LuaUpdatePath, (dir_.Path() / "data" / "update").string() + "/lua/");
  EXPECT_TRUE(log_.Sink().Contains("no update path was handed over"));
}

TEST_F(LuaManagerTest, UpdateCopyWinsEvenWhenItFailsVerificationAndIsNamedOnTheLog) {
  std::string sealed = Seal("return 'update secret'");
  // One changed bit is enough to break the signature. The packaged copy stays intact, so falling
  // back to it would make `ok` true and the test would notice.
  sealed[sealed.size() - 1] ^= 0x01;
  Put(Update("mod.txt"), sealed);
  Put(Packaged("mod.txt"), Seal("return 'packaged'"));
  Main("ok, err = pcall(require, 'mod')");
  Start();
  Step();
  EXPECT_EQ(Global("ok"), "false");
  EXPECT_NE(Global("err").find("cannot load module 'mod' from '" + Update("mod.txt").string() +
                               "': the file fails verification"),
            std::string::npos)
      << Global("err");
  // One line with the path, and nothing of the file's content.
  EXPECT_EQ(log_.Sink().Count("LuaManager: the update copy of a script fails verification: " +
                              Update("mod.txt").string()),
            1u);
  for (const auto& entry : log_.Sink().Entries())
    EXPECT_EQ(entry.message.find(sealed.substr(128, 8)), std::string::npos) << entry.message;
}

TEST_F(LuaManagerTest, ScriptsThatAreMissingShortUnsignedOrEscapingFailTheRequireNamingModuleAndFile) {
  // A genuine signature over no data. It passes verification and fails only at the next step,
  // deciphering, which is why its message differs from the other cases.
  const std::string empty_payload =
      std::string(omvek::AsText(FileDecrypt::Sign(omvek::AsBytes(std::string_view()), nullptr, TestKey())));
  // A 1024-bit key gives a signature of 1024 / 8 = 128 bytes. With no payload this is the shortest
  // envelope that can verify, and one byte less already fails.
  ASSERT_EQ(empty_payload.size(), 128u);
  std::string flipped = Seal("return 1");
  flipped[5] ^= 0x40;
  Put(Packaged("exact128.txt"), empty_payload);
  Put(Packaged("short127.txt"), empty_payload.substr(0, 127));
  Put(Packaged("flipped.txt"), flipped);
  Put(Packaged("unsealed.txt"), "return 1");
  Put(Update("noext"), Seal("return 'escaped'"));  // reachable only by cutting ".txt" off with a NUL
  // Joining an empty name leaves a slash at the end of the path, so file names can be appended
  // directly.
  const std::string packaged = fs::absolute(Packaged("")).string();
  const struct {
    const char* module;
    std::string says;
  } cases[] = {
      {"exact128", "cannot load module 'exact128' from '" + packaged + "exact128.txt': the script cannot be "
                   "deciphered (XXTEA: no data to decrypt)"},
      {"short127", "cannot load module 'short127' from '" + packaged + "short127.txt': the file fails verification"},
      {"flipped", "cannot load module 'flipped' from '" + packaged + "flipped.txt': the file fails verification"},
      {"unsealed", "cannot load module 'unsealed' from '" + packaged + "unsealed.txt': the file fails verification"},
      {"missing.module", "cannot load module 'missing.module' from '" + packaged +
                         "missing/module.txt': the file is missing or unreadable"},
      {"..noext", "cannot load module '..noext': the name leaves the script directories"},
  };
  // All cases run in a single `main`. Each `require` has its own pcall, so one failure neither
  // hides the next nor ends the run, and the messages are collected by module name.
  std::string main = "errors = {}\n";
  for (const auto& c : cases)
    main += std::string("do local ok, err = pcall(require, '") + c.module + "'); errors['" + c.module +
            "'] = ok and 'loaded' or err end\n";
  Main(main);
  LuaManager* host = Start();
  Step();
  for (const auto& c : cases) {
    Lua(std::string("picked = errors['") + c.module + "']");
    // Looks for a part of the message, because `require` may put text of its own around the
    // loader's.
    EXPECT_NE(Global("picked").find(c.says), std::string::npos) << c.module << ": " << Global("picked");
  }
  // Lua's require cuts names at a NUL; the loader itself refuses them too.
  std::string name("noext\0", 6);
  // Update("noext") is a properly sealed file, so only the refusal of the name keeps it from being
  // loaded.
  EXPECT_THROW(host->CustomLoader(name), omvek::CryptoError);
  EXPECT_FALSE(world_.QuitRequested());
  // A missing module: the web request's error text is on the log. Packaged copies failing
  // verification get no line of their own.
  EXPECT_TRUE(log_.Sink().Contains("missing/module.txt"));
  EXPECT_TRUE(log_.Sink().Contains("module name leaves the script directories: noext\\0"));
  EXPECT_FALSE(log_.Sink().Contains("fails verification"));
}

TEST_F(LuaManagerTest, CompiledScriptsAreCachedBelowPersistentDataUnlessSwitchedOff) {
  const fs::path cache = dir_.Path() / "data" / std::string(ChunkCache::kDirectoryName);
  // Counts through a second cache object opened on the same directory with the key stored in the
  // preferences. If no key has been stored, there is nothing to open and the count is 0.
  auto entries = [&] {
    const auto key = ChunkCache::InstallKey(world_.Service<engine::Prefs>());
    return key ? ChunkCache(cache, *key, "").Entries() : 0u;
  };
  Main("value = require('mod')");
  Put(Update("mod.txt"), Seal("return 'cached module'"));
  // Off has to come first: entries written with the cache on stay on disk, and the count of 0
  // would then fail.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "cache on" : "cache off");
    LuaManager::cacheCompiledChunks = on;
    // The second start finds the entries of the first. It must give the same value and add none,
    // so the count stays at 2 instead of growing to 4.
    for (int start = 0; start < 2; ++start) {
      Start();
      Step();
      EXPECT_EQ(Global("value"), "cached module");
      engine::Node::Destroy(node_);
      Step();
      LuaManager::luaEnv.reset();  // the runtime takes the cache with it once its writes are done
    }
    EXPECT_EQ(entries(), on ? 2u : 0u) << "main and mod";
  }
  // ResetStatics does not cover this flag, so it is left on for the tests that follow.
  LuaManager::cacheCompiledChunks = true;
  EXPECT_EQ(world_.Service<engine::Prefs>().GetString(ChunkCache::kKeyPreference).size(), 64u);
}

TEST_F(LuaManagerTest, CollectorTicksWhenMoreThanOneSecondOfGameTimePassed) {
  Main("");
  Start();
  std::vector<int64_t> ticks;
  for (int frame = 1; frame <= 10; ++frame) {
    Step(0.25);
    // TickCount is a running total, so a tick shows as a step up in the list and not as a single
    // 1.
    ticks.push_back(LuaManager::luaEnv->TickCount());
  }
  // Game time 0.25, 0.5, ... 2.5: the first tick once time > 1.0 (at 1.25), the next once more than
  // 1.0 s after that (at 2.5; 2.25 is exactly 1.0 later).
  EXPECT_EQ(ticks, (std::vector<int64_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
  // The time stored is that of the tick itself, 1.25 and then 2.5. Had the interval been added
  // instead, giving 1.0, the second tick would already have come at 2.25.
  EXPECT_FLOAT_EQ(LuaManager::lastGCTime, 2.5f);
}

TEST_F(LuaManagerTest, SchedulerGetsDeltaTimeUntilRemoved) {
  // The callback removes itself during its own third call. That call must still finish normally,
  // and the remaining frames must run without a scheduler.
  Main(R"lua(
    deltas = {}
    shell.LuaManager.setScheduler(function(dt)
      deltas[#deltas + 1] = dt
      if #deltas == 3 then shell.LuaManager.setScheduler(nil) end
    end)
  )lua");
  Start();
  for (int i = 0; i < 5; ++i) Step(0.5);
  Lua("joined = table.concat(deltas, ',')");
  EXPECT_EQ(Global("joined"), "0.5,0.5,0.5");
  // Passing nil from Lua leaves the C++ callback empty, not set to a function that wraps nil.
  EXPECT_FALSE(LuaManager::scheduler);
}

TEST_F(LuaManagerTest, SchedulerErrorIsLoggedWithTracebackAndFramesGoOn) {
  Main(R"lua(
    frames = 0
    shell.LuaManager.setScheduler(function(dt)
      frames = frames + 1
      if frames == 1 then error("tick failed") end
    end)
  )lua");
  Start();
  Step();
  Step();
  // Two steps give two calls, so a scheduler set by `main` already runs in the frame that ran
  // `main`, and the error in the first call does not unset it.
  EXPECT_EQ(Global("frames"), "2");
  auto entries = log_.Sink().Entries();
  auto it = std::find_if(entries.begin(), entries.end(),
                         [](const auto& e) { return e.message.find("tick failed") != std::string::npos; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->level, engine::LogLevel::Exception);
  EXPECT_NE(it->message.find("main.txt:5: tick failed"), std::string::npos) << it->message;
  EXPECT_NE(it->message.find("stack traceback:"), std::string::npos);
}

TEST_F(LuaManagerTest, PauseAndResumeLogAndCallOnlyTheirOwnCallback) {
  Main("");
  Start();
  Step();
  world_.SetPaused(true);  // neither set: the log line alone
  EXPECT_EQ(log_.Sink().Count("Pause:  True"), 1u);
  Lua(R"lua(
    calls = ""
    shell.LuaManager.setPauseFunc(function() calls = calls .. "p" end)
    shell.LuaManager.setResumeFunc(function() calls = calls .. "r" end)
  )lua");
  // The world is paused already, yet the repeated call still reaches the callback, which was not
  // set the first time.
  world_.SetPaused(true);
  EXPECT_EQ(Global("calls"), "p");
  world_.SetPaused(false);
  EXPECT_EQ(Global("calls"), "pr");
  EXPECT_EQ(log_.Sink().Count("Pause:  False"), 1u);
  world_.SetFocused(false);  // focus does nothing
  EXPECT_EQ(Global("calls"), "pr");
}

TEST_F(LuaManagerTest, DoStringErrorsReachTheCaller) {
  Main("");
  Start();
  Step();
  // From a script a failing chunk is a Lua error that pcall can catch; from C++ the same function
  // throws std::runtime_error, as the last check shows.
  Lua(R"lua(
    shell.LuaManager.DoString("fromChunk = 1 + 1")
    ok, err = pcall(shell.LuaManager.DoString, "error('inner')")
  )lua");
  EXPECT_EQ(Global("fromChunk"), "2");
  EXPECT_EQ(Global("ok"), "false");
  EXPECT_NE(Global("err").find("[string \"chunk\"]:1: inner"), std::string::npos) << Global("err");
  EXPECT_THROW(LuaManager::DoString("error('from C++')"), std::runtime_error);
}

// Unlike an error in the scheduler, which is logged while frames go on, an uncaught error in
// `main` quits the world with exit code 1 and keeps the message.
TEST_F(LuaManagerTest, ErrorInMainEndsTheRun) {
  Main("error('main broke')");
  Start();
  Step();
  EXPECT_TRUE(world_.QuitRequested());
  EXPECT_EQ(world_.ExitCode(), 1);
  EXPECT_NE(world_.FailureMessage().find("main broke"), std::string::npos);
}

TEST_F(LuaManagerTest, VerifyBundleGivesAssetsOrFailsTheCaller) {
  engine::BundleWriter writer;
  writer.AddText("greeting.txt", "hello from a bundle");
  std::string bundle = writer.Write();
  Put(dir_.Path() / "package" / "good.bundle",
      std::string(omvek::AsText(FileDecrypt::SignXXTEA(omvek::AsBytes(bundle), nullptr, TestKey()))));
  std::string bad = conch_testing::ReadFile(dir_.Path() / "package" / "good.bundle");
  // Changes one bit near the end of the sealed bundle. The length stays the same, so only
  // verification can reject it.
  bad[bad.size() - 3] ^= 1;
  Put(dir_.Path() / "package" / "bad.bundle", bad);
  // `fetch` waits for its request inside `main`, so everything is finished after a single step.
  // The names are resolved in the package directory, where both files were put.
  Main(R"lua(
    local function fetch(name)
      local www = engine.WebRequest.Get("file://" .. name)
      www:Send()
      www:WaitUntilDone()
      return www
    end
    local b = shell.LuaManager.VerifyBundle(fetch("good.bundle"))
    text = b:Load("greeting.txt")
    ok, err = pcall(shell.LuaManager.VerifyBundle, fetch("bad.bundle"))
  )lua");
  Start();
  Step();
  EXPECT_EQ(Global("text"), "hello from a bundle");
  EXPECT_EQ(Global("ok"), "false");
  EXPECT_TRUE(log_.Sink().Contains("file://bad.bundle"));
}

TEST_F(LuaManagerTest, AudioAndTokenCallbacksAndStaticFields) {
  Main(R"lua(
    shell.LuaManager.setPlayAudioFunc(function(clip) played = clip.name end)
    shell.LuaManager.setFirebaseToken(function(token) got = token end)
    keyLength = #shell.LuaManager.key_ras
    interval = shell.LuaManager.GCInterval
    sameEnv = rawequal(shell.LuaManager.luaEnv, shell.LuaManager.luaEnv)
    shell.LuaManager.luaEnv:DoString("viaEnv = 7")
  )lua");
  Start();
  Step();
  // Stops the test here if the script did not set the callback, since the call below needs one.
  ASSERT_TRUE(LuaManager::playAudioFunc);
  // A plain node serves as the clip, because the callback reads nothing but its name.
  engine::Node* clip = engine::Node::Create(world_, "click.wav");
  LuaManager::playAudioFunc(engine::Ref<engine::Object>(clip));
  LuaManager::tokenFunc("t0k3n");
  EXPECT_EQ(Global("played"), "click.wav");
  EXPECT_EQ(Global("got"), "t0k3n");
  EXPECT_EQ(Global("keyLength"), "200");
  // The interval is a floating-point number, which Lua prints with its fraction, "1.0" and not
  // "1".
  EXPECT_EQ(Global("interval"), "1.0");
  // Reading the field twice must give the same Lua object, so scripts can compare runtimes by
  // identity.
  EXPECT_EQ(Global("sameEnv"), "true");
  EXPECT_EQ(Global("viaEnv"), "7");
}

// Verification from a script gives the payload or nil for anything else, and never raises.
TEST_F(LuaManagerTest, ScriptVerificationGivesNilForAbsentOrBadDataAndNeverRaises) {
  Main("");
  Start();
  Step();
  lua_State* L = LuaManager::luaEnv->State();
  // Signed in C++ because scripts have no key pair to sign with here. The payload is signed as it
  // is, without the script cipher.
  luab::Push(L, std::string(omvek::AsText(FileDecrypt::Sign(omvek::AsBytes("{}"), nullptr, TestKey()))));
  lua_setglobal(L, "good");
  // The second entry of a case is its number of arguments, which keeps "absent" apart from "nil".
  // With 0, table.unpack(c, 3, 2) gives nothing; with 1, table.unpack(c, 3, 3) gives one value
  // even if that is nil. Each result is written as "direct/through Util", and a raised error would
  // show as "raised".
  const char* check = R"lua(
    local function show(ok, v) return ok and tostring(v) or ("raised " .. tostring(v)) end
    local sig = shell.omvek.Signature.new(shell.LuaManager.key_ras)
    local bad = good:sub(1, -2) .. string.char((good:byte(-1) + 1) % 256)
    local cases = {
      {"absent", 0}, {"nil", 1, nil}, {"number", 1, 42}, {"table", 1, {}}, {"short", 1, good:sub(1, 127)},
      {"tampered", 1, bad}, {"genuine", 1, good},
    }
    local out = {}
    for _, c in ipairs(cases) do
      out[#out + 1] = c[1] .. "=" .. show(pcall(sig.Verify, sig, table.unpack(c, 3, 2 + c[2]))) .. "/" ..
                      show(pcall(shell.Util.VerifyRsa, table.unpack(c, 3, 2 + c[2])))
    end
    results = table.concat(out, ",")
  )lua";
  // Util has a verifier of its own, separate from the host's. It is cleared so that the first run
  // sees the state before Init.
  Util::sign.reset();
  Lua(check);
  // Before Util.Init nothing verifies through Util, the genuine envelope included.
  EXPECT_EQ(Global("results"),
            "absent=nil/nil,nil=nil/nil,number=nil/nil,table=nil/nil,short=nil/nil,tampered=nil/nil,genuine={}/nil");
  Util::Init(LuaManager::key_ras);
  Lua(check);
  EXPECT_EQ(Global("results"),
            "absent=nil/nil,nil=nil/nil,number=nil/nil,table=nil/nil,short=nil/nil,tampered=nil/nil,genuine={}/{}");
  // ResetStatics does not clear this one, so the test does it.
  Util::sign.reset();
  // A key that is no key is a construction error, as in C++.
  Lua("ok, err = pcall(shell.omvek.Signature.new, 'not a key')");
  EXPECT_EQ(Global("ok"), "false");
}

// The text cipher and the sealing side, as scripts reach them.
TEST_F(LuaManagerTest, ScriptsReachTheTextCipherAndTheSealingSide) {
  Main(R"lua(
    hex = shell.FileDecrypt.Encrypt("hello", "key")
    back = shell.FileDecrypt.Decrypt(hex, "key")
    minLength = shell.FileDecrypt.MIN_LENGTH
    sealOk, sealErr = pcall(shell.FileDecrypt.SignXXTEA, "return 1")
    keyHidden = shell.FileDecrypt.XXTEA_KEY == nil and shell.FileDecrypt.GetRSA == nil
  )lua");
  // Done before the first step, because `main` tries to seal and must find no key pair.
  FileDecrypt::SetRSA("");
  Start();
  Step();
  // The same known answer as the C++ test of the cipher.
  EXPECT_EQ(Global("hex"), "e0ffbc367ebfbb420c61f2d90dd9ea15eeffede8fee0f643a5b3f2fe303feda6");
  EXPECT_EQ(Global("back"), "hello");
  EXPECT_EQ(Global("minLength"), "32");
  EXPECT_EQ(Global("sealOk"), "false");  // no sealing key pair in the app
  EXPECT_NE(Global("sealErr").find("no sealing key pair"), std::string::npos) << Global("sealErr");
  // Scripts can call the cipher and the sealing functions, but the cipher key and the key pair
  // getter read as nil.
  EXPECT_EQ(Global("keyHidden"), "true");
  // The key pair is looked up at the time of the call, so the running script host can seal from
  // here on without a restart.
  FileDecrypt::SetRSA(omvek::ExportXmlKeyPair(TestKey()));
  Lua("sealed = shell.FileDecrypt.SignXXTEA('return 1')");
  lua_State* L = LuaManager::luaEnv->State();
  lua_getglobal(L, "sealed");
  std::string sealed;
  ASSERT_TRUE(luab::Get(L, -1, sealed));
  lua_pop(L, 1);
  FileDecrypt::SetRSA("");
  // Opens the seal with the host's own verifier, which works because `key_ras` holds the public
  // half of the same test key.
  EXPECT_EQ(omvek::AsText(omvek::XXTEA::Decrypt(LuaManager::sign->Verify(sealed), FileDecrypt::XXTEA_KEY)), "return 1");
}

// With the game clock stopped the collector never ticks: closing must not wait for it.
TEST_F(LuaManagerTest, RuntimeDisposedOrReplacedByAScriptIsClosedAtTheEndOfTheFrame) {
  const struct {
    const char* name;
    const char* in_scheduler;  // run on the second frame
    bool closed;               // the runtime main ran in
    bool current_alive;        // luaEnv afterwards is a live runtime
  } cases[] = {
      {"Destroy of the host", "engine.Node.Find('Startup'):GetComponent('LuaManager'):Destroy()", true, false},
      {"Dispose of luaEnv", "shell.LuaManager.luaEnv:Dispose()", true, false},
      {"luaEnv replaced by nil", "shell.LuaManager.luaEnv = nil", true, false},
      {"luaEnv set to itself", "shell.LuaManager.luaEnv = shell.LuaManager.luaEnv", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStatics();
    // The action runs inside a scheduler call, so the runtime is asked to close while its own code
    // is still on the stack. The third frame then shows whether scripts go on.
    Main(std::string("frames = 0\nshell.LuaManager.setScheduler(function()\n  frames = frames + 1\n"
                     "  if frames == 2 then ") + c.in_scheduler + " end\nend)");
    node_ = engine::Node::Create(world_, "Startup");
    node_->AddComponent<LuaManager>();
    // Game time stands still although each step advances the clock by 2 seconds, so a close that
    // depended on a collector tick would never happen.
    world_.SetTimeScale(0);
    // A weak pointer watches the first runtime without keeping it alive. It must be taken before
    // the steps, as the script may replace `luaEnv`.
    std::weak_ptr<luab::Runtime> first = LuaManager::luaEnv;
    for (int i = 0; i < 3; ++i) Step(2.0);
    auto runtime = first.lock();
    // Either outcome counts as closed: the runtime is gone, or someone still holds it but it has
    // been disposed.
    EXPECT_EQ(!runtime || runtime->Disposed(), c.closed);
    if (runtime && !runtime->Disposed()) {
      // Scripts went on running: the scheduler saw every frame.
      EXPECT_EQ(Global("frames"), "3");
    }
    EXPECT_EQ(LuaManager::luaEnv && !LuaManager::luaEnv->Disposed(), c.current_alive);
    // This local reference would itself keep the runtime alive and make the `expired` check below
    // fail.
    runtime.reset();
    ResetStatics();
    // Replaced runtimes are not kept alive once closed.
    if (c.closed) {
      EXPECT_TRUE(first.expired());
    }
    // The node outlives the component in the first case, so it is destroyed in each round, and the
    // extra step lets the world carry that out before the next host is added.
    engine::Object::Destroy(node_);
    Step();
  }
}

TEST_F(LuaManagerTest, ReplacingKeyAfterCreationDoesNotChangeTheVerifier) {
  Main("");
  Put(Packaged("later.txt"), Seal("return 'still verified'"));
  Start();
  Step();
  // "AAAA" could not verify anything. 'later' is required for the first time after the change, so
  // its file has to pass the verifier made earlier and cannot come from the modules already
  // loaded.
  Lua(R"lua(
    shell.LuaManager.key_ras = "AAAA"
    value = require 'later'
  )lua");
  EXPECT_EQ(Global("value"), "still verified");
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The package sealed by the build with the settings' keys (tests/lua_package), run as the app runs it.
TEST(LuaPackageTest, SealedPackageRunsUnderTheRealHost) {
  ResetStatics();
  // Uses the public key from the settings and not the test key, because the build sealed this
  // package with the matching private key.
  LuaManager::key_ras = std::string(conch::settings::script_public_key);
  conch_testing::TempDir data;
  LuaManager::UpdatePath = (data.Path() / "update").string();
  engine::ScopedLogCapture log;
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world(engine::WorldOptions{clock, data.Path(), CONCH_LUA_PACKAGE_DIR});
  engine::Node::Create(world, "Startup")->AddComponent<LuaManager>();
  // Ten frames are the limit. The package ends its own run by quitting, so the checks after the
  // loop tell a run that never quit from one that quit with an error.
  for (int i = 0; i < 10 && !world.QuitRequested(); ++i) {
    clock->Advance(1.0 / 60);
    world.Tick();
  }
  ASSERT_TRUE(world.QuitRequested()) << world.FailureMessage();
  EXPECT_EQ(world.ExitCode(), 0) << world.FailureMessage();
  lua_State* L = LuaManager::luaEnv->State();
  // Reads one field of the global table `report` that the package leaves behind. Numbers count as
  // strings for lua_isstring and are converted; anything else gives "(none)". The value is copied
  // before both stack entries are popped.
  auto field = [&](const char* name) {
    lua_getglobal(L, "report");
    lua_getfield(L, -1, name);
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
    lua_pop(L, 2);
    return value;
  };
  EXPECT_EQ(field("util_path"), fs::absolute(fs::path(CONCH_LUA_PACKAGE_DIR)).string() + "/lua/game/util.txt");
  EXPECT_EQ(field("json"), R"({"empty":[],"flags":[1,0,0,0],"name":"conch"})");
  EXPECT_EQ(field("xxtea"), "payload bytes");
  EXPECT_EQ(field("asset"), "hello from the sealed bundle");
  // Drops the runtime while the world, a local here, still exists.
  ResetStatics();
  LuaManager::UpdatePath.clear();
}

}  // namespace
}  // namespace shell
