// The compiled-chunk cache on real files: what it serves, every entry it must not trust (each
// falls back to the verifying loader and gets rewritten), a full disk, and the install key.

#include "shell/script_host/chunk_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conch_testing/small_disk.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "lua/runtime.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The key pair is generated on the first call and kept for the whole process, so everything sealed
// here matches the verifier the fixture builds from the public half. The static keeps ownership:
// callers borrow the pointer and must not free it.
EVP_PKEY* TestKey() {
  static omvek::RsaKey key = omvek::GenerateRsaKey(1024);
  return key.get();
}

// The result is what a script file holds on disk. It passes verification only while
// LuaManager::sign carries the public half of TestKey().
std::string Seal(std::string_view source) {
  return std::string(omvek::AsText(FileDecrypt::SignXXTEA(omvek::AsBytes(source), nullptr, TestKey())));
}

// The dump of `source` compiled under `chunk_name`, as the runtime hands it to the cache.
std::string Compiled(const std::string& source, const std::string& chunk_name) {
  // A bare state without libraries is enough, because the source is compiled and never run. A
  // source that does not compile gives an empty string, not an error.
  lua_State* L = luaL_newstate();
  std::string dump;
  if (luaL_loadbufferx(L, source.data(), source.size(), chunk_name.c_str(), "t") == LUA_OK) {
    // lua_dump may hand over the chunk in several pieces, so the writer appends each one;
    // returning 0 tells Lua to go on. The final 0 keeps the debug information, so the chunk name
    // is part of the dumped bytes.
    lua_dump(L, [](lua_State*, const void* p, size_t n, void* out) {
      static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
      return 0;
    }, &dump, 0);
  }
  lua_close(L);
  return dump;
}

// Both keys have the required length and differ in every byte, so a cache opened with one stands
// for a different install from a cache opened with the other.
const omvek::Bytes kKey(ChunkCache::kKeySize, 0x11);
const omvek::Bytes kOtherKey(ChunkCache::kKeySize, 0x22);
constexpr const char* kBuild = "build A";

// Each test gets its own temporary directory for scripts, cache and preferences. Put writes a
// sealed script, Require loads it as the host would, and DigestOf with ChunkName gives the pair
// under which the cache files its entry.
class ChunkCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(lua_dir_);
    // The verifier is static state shared by all loaders, so it is set before each test and
    // dropped in TearDown to keep one test's verifier out of the next.
    LuaManager::sign = std::make_unique<omvek::Signature>(omvek::ExportPublicKeyText(TestKey()));
  }
  void TearDown() override { LuaManager::sign.reset(); }

  // Each call builds a new object over the same directory, so calling it again plays the part of
  // the next start: whatever it finds must have come from disk. Keep the returned pointer to test
  // one running cache.
  std::shared_ptr<ChunkCache> Cache(const omvek::Bytes& key = kKey, const char* build = kBuild,
                                    fs::path dir = {}) const {
    return std::make_shared<ChunkCache>(dir.empty() ? dir_.Path() / "cache" : dir, key, build);
  }
  void Put(const std::string& module, std::string_view source) const {
    conch_testing::WriteFile(File(module), Seal(source));
  }
  std::string File(const std::string& module) const { return lua_dir_ + module + ".txt"; }
  // The digest covers the sealed bytes on disk, not the Lua source. It is read afresh on each
  // call, so it follows any rewrite of the file.
  ChunkCache::Digest DigestOf(const std::string& module) const {
    return ChunkCache::DigestOf(omvek::AsBytes(conch_testing::ReadFile(File(module))));
  }
  // The leading "@" is Lua's mark for a chunk that came from a file. The name must equal the one
  // the loader uses, or lookups in the tests would miss entries the loader stored.
  std::string ChunkName(const std::string& module) const { return "@" + File(module); }
  std::string DigestBytes(const std::string& module) const {
    const ChunkCache::Digest digest = DigestOf(module);
    return std::string(omvek::AsText(digest));
  }
  // The last record naming `from`'s sealed file made to name `to`'s instead (its MAC stays).
  void Relabel(const fs::path& pack, const std::string& from, const std::string& to) const {
    std::string bytes = conch_testing::ReadFile(pack);
    // The search runs from the end because the newest record comes last. The new digest is as long
    // as the old one, 32 bytes, so nothing after it in the pack shifts.
    const std::size_t at = bytes.rfind(DigestBytes(from));
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 32, DigestBytes(to));
    conch_testing::WriteFile(pack, bytes);
  }

  // `require(module)` in a fresh runtime through the host's loader over `cache`: the module's
  // value, or the error. Waits for the cache writes it caused.
  std::string Require(const std::shared_ptr<ChunkCache>& cache, const std::string& module) const {
    luab::Runtime runtime;
    runtime.AddLoader(LuaManager::MakeLoader(lua_dir_, lua_dir_, cache));
    // The module name is pasted into Lua source, so it must hold no quotes or backslashes. pcall
    // turns a failed require into its message, which lands in the same result variable as a
    // module's value; tests tell the two apart by text alone.
    luab::Status status = runtime.DoString("local ok, v = pcall(require, '" + module + "') result = tostring(v)");
    std::string result = status.Ok() ? "" : status.Message();
    if (status.Ok()) {
      lua_getglobal(runtime.State(), "result");
      result = lua_tostring(runtime.State(), -1);
      lua_pop(runtime.State(), 1);
    }
    // Without this wait a Find, a new Cache() or a check of the captured log right after the load
    // could run ahead of the write.
    if (cache) cache->Flush();
    return result;
  }

  engine::ScopedLogCapture log_;
  conch_testing::TempDir dir_;
  // Must stay below dir_, since members are initialised in declaration order and this one reads
  // dir_'s path. The trailing slash is needed because File() simply appends the module name.
  const std::string lua_dir_ = (dir_.Path() / "lua").string() + "/";
};

TEST_F(ChunkCacheTest, AVerifiedScriptIsStoredAndItsAuthenticEntryServedInstead) {
  auto cache = Cache();
  Put("mod", "return 'from the script'");
  EXPECT_EQ(Require(cache, "mod"), "from the script");
  const auto stored = cache->Find(DigestOf("mod"), ChunkName("mod"));
  ASSERT_TRUE(stored.has_value()) << "the compiled chunk is written after the first load";
  EXPECT_EQ(stored->substr(0, 4), LUA_SIGNATURE);

  // An entry with this install's MAC is taken as it stands: its chunk runs, not the script's.
  ASSERT_TRUE(cache->Store(DigestOf("mod"), ChunkName("mod"), Compiled("return 'from the cache'", ChunkName("mod"))));
  EXPECT_EQ(Require(cache, "mod"), "from the cache");
  // Nothing is left beside the pack, and the next start reads what was stored last.
  for (const auto& file : fs::directory_iterator(cache->Directory()))
    EXPECT_EQ(file.path(), cache->PackPath());
  EXPECT_EQ(Require(Cache(), "mod"), "from the cache");
}

// Every entry that is not this install's, for this build, for this very sealed file and name, is
// passed over: the script is verified, deciphered and compiled, and the entry rewritten.
TEST_F(ChunkCacheTest, EntriesThatCannotBeTrustedFallBackToTheVerifyingLoaderAndAreRewritten) {
  Put("mod", "return 'from the script'");
  Put("other", "return 'the other script'");
  // The planted chunk returns a different text from the script, so the value of a load shows which
  // of the two ran.
  const std::string planted = Compiled("return 'from the cache'", ChunkName("mod"));
  const struct {
    const char* what;
    std::function<void(const fs::path& entry)> spoil;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a flipped chunk byte",
       [&](const fs::path& pack) {
         std::string bytes = conch_testing::ReadFile(pack);
         const std::size_t at = bytes.find(planted);
         ASSERT_NE(at, std::string::npos);
         // One bit in the middle of the chunk changes while the length stays the same, so only a
         // check over the contents can notice it.
         bytes[at + planted.size() / 2] ^= 0x01;
         conch_testing::WriteFile(pack, bytes);
       }},
      {"a flipped MAC byte",
       [](const fs::path& pack) {
         std::string bytes = conch_testing::ReadFile(pack);
         bytes.back() ^= 0x80;
         conch_testing::WriteFile(pack, bytes);
       }},
      {"truncated",
       [](const fs::path& pack) {
         const std::string bytes = conch_testing::ReadFile(pack);
         conch_testing::WriteFile(pack, bytes.substr(0, bytes.size() - 7));
       }},
      {"empty", [](const fs::path& pack) { conch_testing::WriteFile(pack, ""); }},
      {"a directory in its place",
       [](const fs::path& pack) {
         fs::remove(pack);
         fs::create_directories(pack);
       }},
      {"written by another install",
       [&](const fs::path&) { ASSERT_TRUE(Cache(kOtherKey)->Store(DigestOf("mod"), ChunkName("mod"), planted)); }},
      {"written by another build",
       [&](const fs::path&) {
         ASSERT_TRUE(Cache(kKey, "build B")->Store(DigestOf("mod"), ChunkName("mod"), planted));
       }},
      {"another script's entry relabelled as this one's",
       [&](const fs::path& pack) {
         // This entry is authentic for the other script's digest and mod's chunk name; relabelling
         // changes the digest under an unchanged MAC. The good record stored earlier for mod is
         // still in play, and the test expects it not to be served in place of the later, spoiled
         // one.
         ASSERT_TRUE(Cache()->Store(DigestOf("other"), ChunkName("mod"), planted));
         Relabel(pack, "other", "mod");
       }},
      {"the entry of an older copy of the script",
       [&](const fs::path& pack) {
         const std::string current = conch_testing::ReadFile(File("mod"));
         // Loading the older copy leaves a genuine record under its digest and mod's name. The
         // current file is then put back, and the older bytes are saved as "older" just so that
         // Relabel can compute their digest.
         Put("mod", "return 'the older copy'");
         EXPECT_EQ(Require(Cache(), "mod"), "the older copy");
         const std::string older = conch_testing::ReadFile(File("mod"));
         conch_testing::WriteFile(File("mod"), current);
         conch_testing::WriteFile(File("older"), older);
         Relabel(pack, "older", "mod");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(dir_.Path() / "cache", ec);
    const fs::path pack = Cache()->PackPath();
    // Start from an authentic entry that the case then spoils (or replaces) before the next start.
    ASSERT_TRUE(Cache()->Store(DigestOf("mod"), ChunkName("mod"), planted));
    if (std::string(c.what) == "missing") fs::remove(pack);
    c.spoil(pack);
    // Opened only after the spoiling, so that it meets the damaged pack as a new start would.
    auto cache = Cache();
    EXPECT_EQ(Require(cache, "mod"), "from the script");
    // With a directory where the pack belongs, no entry can be written, so this case ends at the
    // script's value and the logged failure.
    if (std::string(c.what) == "a directory in its place") {
      EXPECT_TRUE(log_.Sink().Contains("cannot write the compiled-chunk cache entry"));
      continue;
    }
    const auto rewritten = cache->Find(DigestOf("mod"), ChunkName("mod"));
    ASSERT_TRUE(rewritten.has_value()) << "the entry is written anew";
    EXPECT_NE(*rewritten, planted);
    EXPECT_EQ(Require(cache, "mod"), "from the script") << "and served from then on";
    EXPECT_EQ(Cache()->Find(DigestOf("mod"), ChunkName("mod")), rewritten) << "at the next start too";
  }
}

// One pack holds every entry: a spoiled record, or a write cut short after the others, costs that
// entry alone, and appends after a torn tail are read at the next start.
TEST_F(ChunkCacheTest, ASpoiledRecordCostsOnlyItsOwnEntry) {
  Put("first", "return 'first'");
  Put("mod", "return 'from the script'");
  const std::string planted = Compiled("return 'from the cache'", ChunkName("mod"));
  const struct {
    const char* what;
    std::function<void(std::string& pack)> spoil;
  } cases[] = {
      {"a flipped byte in its chunk", [&](std::string& pack) { pack[pack.rfind(planted) + 3] ^= 0x04; }},
      {"cut short while it was written", [](std::string& pack) { pack.resize(pack.size() - 40); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(dir_.Path() / "cache", ec);
    {
      // The scope closes this cache before the pack is edited behind its back.
      auto cache = Cache();
      EXPECT_EQ(Require(cache, "first"), "first");
      ASSERT_TRUE(cache->Store(DigestOf("mod"), ChunkName("mod"), planted));
    }
    const fs::path pack = Cache()->PackPath();
    std::string bytes = conch_testing::ReadFile(pack);
    c.spoil(bytes);
    conch_testing::WriteFile(pack, bytes);

    auto cache = Cache();
    EXPECT_TRUE(cache->Find(DigestOf("first"), ChunkName("first"))) << "the record before it stays good";
    EXPECT_EQ(Require(cache, "mod"), "from the script");
    auto next = Cache();
    EXPECT_TRUE(next->Find(DigestOf("first"), ChunkName("first")));
    const auto rewritten = next->Find(DigestOf("mod"), ChunkName("mod"));
    ASSERT_TRUE(rewritten.has_value()) << "the rewritten record follows the spoiled one";
    EXPECT_NE(*rewritten, planted);
  }
}

TEST_F(ChunkCacheTest, IdenticalSealedFilesAtTwoPathsKeepAnEntryEach) {
  // require passes the module name to the chunk as its first argument, so the same source yields
  // "a" for one module and "b" for the other.
  Put("a", "return (...)");
  Put("b", "return (...)");
  ASSERT_EQ(DigestOf("a"), DigestOf("b"));
  auto cache = Cache();
  EXPECT_EQ(Require(cache, "a"), "a");
  EXPECT_EQ(Require(cache, "b"), "b");
  EXPECT_EQ(cache->Entries(), 2u);
  EXPECT_TRUE(cache->Find(DigestOf("a"), ChunkName("a")));
  EXPECT_TRUE(cache->Find(DigestOf("b"), ChunkName("b")));
  // The digest alone does not find an entry; the chunk name has to match too.
  EXPECT_FALSE(cache->Find(DigestOf("a"), "@elsewhere.txt"));
}

TEST_F(ChunkCacheTest, WithoutAVerifierNothingLoadsCachedOrNot) {
  auto cache = Cache();
  Put("good", "return 'good'");
  ASSERT_TRUE(cache->Store(DigestOf("good"), ChunkName("good"), Compiled("return 'cached'", ChunkName("good"))));
  // The entry stored above is authentic, so this shows that a cache hit does not get a script past
  // a missing verifier.
  LuaManager::sign.reset();
  EXPECT_NE(Require(cache, "good").find("the file fails verification"), std::string::npos);
}

TEST_F(ChunkCacheTest, ScriptsThatFailVerificationAreNotStored) {
  auto cache = Cache();
  std::string sealed = Seal("return 'tampered'");
  // The byte is flipped after sealing, so the file no longer matches its signature. Put would seal
  // the contents again, which is why the file is written directly.
  sealed.back() ^= 0x01;
  conch_testing::WriteFile(File("bad"), sealed);
  EXPECT_NE(Require(cache, "bad").find("the file fails verification"), std::string::npos);
  // Neither opening the cache nor the failed load creates the directory; it appears with the first
  // write.
  EXPECT_FALSE(fs::exists(cache->Directory()));
}

TEST_F(ChunkCacheTest, APrecompiledScriptIsRefusedWithTheCacheOn) {
  auto cache = Cache();
  // The seal is valid, so verification passes and the refusal has to come from loading scripts as
  // text only.
  conch_testing::WriteFile(File("binary"), Seal(Compiled("return 'smuggled'", "=x")));
  const std::string error = Require(cache, "binary");
  EXPECT_NE(error.find("binary chunk"), std::string::npos) << error;
  EXPECT_FALSE(cache->Find(DigestOf("binary"), ChunkName("binary")));
}

TEST_F(ChunkCacheTest, AFullDiskLeavesNoEntryAndTheScriptStillLoads) {
  conch_testing::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  // The directory is made before the disk is filled, as it might not fit afterwards. The script
  // itself lives in dir_, so it can still be written.
  fs::create_directories(disk.Path() / "cache");
  ASSERT_TRUE(disk.Fill());
  auto cache = Cache(kKey, kBuild, disk.Path() / "cache");
  Put("big", "return '" + std::string(200 * 1024, 'x') + "'");
  EXPECT_EQ(Require(cache, "big").size(), 200u * 1024);
  EXPECT_TRUE(log_.Sink().Contains("LuaManager: cannot write the compiled-chunk cache entry"));
  EXPECT_TRUE(fs::is_empty(disk.Path() / "cache")) << "no temporary file is left behind";
  // Even five bytes do not fit, and Store reports that by returning false.
  EXPECT_FALSE(cache->Store(DigestOf("big"), ChunkName("big"), "chunk"));
  EXPECT_EQ(Require(cache, "big").size(), 200u * 1024);
}

TEST_F(ChunkCacheTest, TheInstallKeyIsMadeOnceAndAMalformedOneReplaced) {
  engine::Prefs prefs(dir_.Path() / "prefs.sqlite");
  const auto first = ChunkCache::InstallKey(prefs);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), ChunkCache::kKeySize);
  EXPECT_EQ(ChunkCache::InstallKey(prefs), first);
  // A second Prefs object opens the same file, so the key must come from what was saved and not
  // from the first object's memory.
  EXPECT_EQ(ChunkCache::InstallKey(*std::make_unique<engine::Prefs>(dir_.Path() / "prefs.sqlite")), first)
      << "kept across starts";
  for (const char* malformed : {"", "zz", "0011"}) {
    ASSERT_TRUE(prefs.SetString(ChunkCache::kKeyPreference, malformed));
    const auto replaced = ChunkCache::InstallKey(prefs);
    ASSERT_TRUE(replaced.has_value()) << malformed;
    EXPECT_EQ(replaced->size(), ChunkCache::kKeySize);
    // A second call returning the same key shows that the replacement was saved over the malformed
    // value, not made anew on each call.
    EXPECT_EQ(ChunkCache::InstallKey(prefs), replaced) << malformed;
  }
}

}  // namespace
}  // namespace shell
