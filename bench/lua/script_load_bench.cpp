// Loading sealed scripts as the script host does against the plain interpreter on the same
// plaintext, in one run:
// - one 1 MiB script: read, verify, decipher, compile (and from the chunk cache) against
//   compiling the plaintext;
// - 1 MiB as 1,282 modules: `require` of each through the host's loader (and from the chunk
//   cache) against compiling and running each plain source.
// The ratios of the paired timings are the figures.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lua/runtime.h"
#include "shell/script_host/chunk_cache.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModules = 1282;

// A table of numbered strings, about `bytes` long: what data-heavy game modules look like.
std::string MakeSource(size_t bytes, int first = 0) {
  std::string source = "local t = {}\n";
  for (int i = first; source.size() < bytes; ++i) source += "t[" + std::to_string(i) + "] = 'value " + std::to_string(i) + "'\n";
  return source + "return t\n";
}

// A sealed script package in a temporary directory, with a verifier and a chunk cache beside it.
class Package {
 public:
  Package() {
    std::string pattern = (fs::temp_directory_path() / "conch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    lua_dir_ = (root_ / "lua").string() + "/";
    fs::create_directories(lua_dir_);
    shell::LuaManager::sign =
        std::make_unique<shell::omvek::Signature>(shell::omvek::ExportPublicKeyText(Key()));
    Reopen();
  }
  ~Package() {
    shell::LuaManager::sign.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Add(const std::string& name, const std::string& source) {
    const auto sealed = shell::FileDecrypt::SignXXTEA(shell::omvek::AsBytes(source), nullptr, Key());
    std::ofstream(lua_dir_ + name + ".txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
  }

  std::string File(const std::string& name) const { return lua_dir_ + name + ".txt"; }
  void Flush() { cache_->Flush(); }
  // What a new start sees: the cache as it is on disk (its pack read afresh).
  void Reopen() {
    cache_.reset();
    const std::vector<uint8_t> install_key(shell::ChunkCache::kKeySize, 0x5a);
    cache_ = std::make_shared<shell::ChunkCache>(root_ / "cache", install_key, "bench build");
  }
  // A first start: no cache on disk.
  void Clear() {
    cache_.reset();
    std::error_code ec;
    fs::remove_all(root_ / "cache", ec);
    Reopen();
  }

  luab::Runtime::Loader Loader(bool cached) const {
    return shell::LuaManager::MakeLoader(lua_dir_, lua_dir_, cached ? cache_ : nullptr);
  }

 private:
  static EVP_PKEY* Key() {
    static shell::omvek::RsaKey key = shell::omvek::GenerateRsaKey(1024);
    return key.get();
  }

  fs::path root_;
  std::string lua_dir_;
  std::shared_ptr<shell::ChunkCache> cache_;
};

// What the runtime does with a loader's answer for a `require`: compile (or load) the chunk,
// handing the dump over when asked.
bool Load(lua_State* L, const luab::LoadResult& result) {
  if (luaL_loadbufferx(L, result.bytes.data(), result.bytes.size(), "@bench", result.precompiled ? "b" : "t") !=
      LUA_OK)
    return false;
  lua_pop(L, 1);
  return true;
}

void BM_CompilePlaintext(benchmark::State& state) {
  const std::string source = MakeSource(1u << 20);
  luab::Runtime runtime;
  for (auto _ : state) {
    if (luaL_loadbufferx(runtime.State(), source.data(), source.size(), "@bench", "t") != LUA_OK)
      state.SkipWithError("compile failed");
    lua_pop(runtime.State(), 1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CompilePlaintext)->Unit(benchmark::kMillisecond);

// Arg 0: the verifying loader; 1: from the chunk cache, filled by one load beforehand.
void BM_LoadSealedScript(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const std::string source = MakeSource(1u << 20);
  Package package;
  package.Add("big", source);
  luab::Runtime runtime;
  lua_State* L = runtime.State();
  if (cached) {
    luab::Runtime first;
    first.AddLoader(package.Loader(true));
    if (!first.DoString("require 'big'").Ok()) state.SkipWithError("filling the cache failed");
    package.Flush();
  }
  for (auto _ : state) {
    // A second start opens the cache (reads its pack) before the load.
    if (cached) package.Reopen();
    const luab::Runtime::Loader loader = package.Loader(cached);
    std::string path = "big";
    const luab::LoadResult result = loader(path);
    if (result.precompiled != cached || !Load(L, result)) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_LoadSealedScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<std::string> ModuleSources() {
  std::vector<std::string> sources;
  for (int i = 0; i < kModules; ++i) sources.push_back(MakeSource((1u << 20) / kModules - 10, i * 40));
  return sources;
}

// Arg 0: each module's value dropped; 1: kept in a table as `require` keeps it in
// package.loaded (the collector then walks the modules loaded so far while the next compiles).
void BM_CompileAndRunPlainModules(benchmark::State& state) {
  const bool keep = state.range(0) != 0;
  const std::vector<std::string> sources = ModuleSources();
  size_t bytes = 0;
  for (const auto& s : sources) bytes += s.size();
  for (auto _ : state) {
    state.PauseTiming();
    auto runtime = std::make_unique<luab::Runtime>();
    lua_State* L = runtime->State();
    lua_createtable(L, 0, kModules);
    state.ResumeTiming();
    lua_Integer index = 0;
    for (const std::string& source : sources) {
      if (luaL_loadbufferx(L, source.data(), source.size(), "@module", "t") != LUA_OK ||
          lua_pcall(L, 0, 1, 0) != LUA_OK) {
        state.SkipWithError("module failed");
        break;
      }
      if (keep)
        lua_rawseti(L, -2, ++index);
      else
        lua_pop(L, 1);
    }
    state.PauseTiming();
    runtime.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["modules"] = kModules;
}
BENCHMARK(BM_CompileAndRunPlainModules)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: the verifying loader alone; 1: a second start, every module cached; 2: a first start
// with the cache on (compiled chunks handed to the writer thread).
void BM_RequireSealedModules(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const bool fill = state.range(0) == 2;
  const std::vector<std::string> sources = ModuleSources();
  Package package;
  size_t bytes = 0;
  for (int i = 0; i < kModules; ++i) {
    package.Add("m" + std::to_string(i), sources[static_cast<size_t>(i)]);
    bytes += sources[static_cast<size_t>(i)].size();
  }
  const std::string require_all = "for i = 0, " + std::to_string(kModules - 1) + " do require('m' .. i) end";
  auto start = [&](bool with_cache) {
    auto runtime = std::make_unique<luab::Runtime>();
    runtime->AddLoader(package.Loader(with_cache));
    return runtime;
  };
  if (cached && !fill) {
    if (!start(true)->DoString(require_all).Ok()) state.SkipWithError("filling the cache failed");
    package.Flush();
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (fill) package.Clear();
    state.ResumeTiming();
    // A start opens the cache (reads its pack) before the scripts run.
    if (cached) package.Reopen();
    state.PauseTiming();
    auto runtime = start(cached);
    state.ResumeTiming();
    if (!runtime->DoString(require_all).Ok()) state.SkipWithError("require failed");
    state.PauseTiming();
    runtime.reset();
    package.Flush();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["modules"] = kModules;
}
BENCHMARK(BM_RequireSealedModules)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The parts of the many-module loads that no loader can skip, each alone over the same package:
// Arg 0: open, read and close each sealed file (plain system calls; the cached path must read
// it to take its digest); 1: the RSA check of each sealed file in memory (the verifying path);
// 2: load and run each module's compiled chunk from memory (what a cached start still does).
void BM_SealedModuleFloor(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  const std::vector<std::string> sources = ModuleSources();
  Package package;
  std::vector<std::string> files, sealed, chunks;
  for (int i = 0; i < kModules; ++i) {
    const std::string name = "m" + std::to_string(i);
    package.Add(name, sources[static_cast<size_t>(i)]);
    files.push_back(package.File(name));
    std::ifstream in(files.back(), std::ios::binary);
    sealed.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    luab::Runtime compiler;
    lua_State* L = compiler.State();
    std::string dump;
    const std::string& source = sources[static_cast<size_t>(i)];
    if (luaL_loadbufferx(L, source.data(), source.size(), "@module", "t") == LUA_OK)
      lua_dump(L, [](lua_State*, const void* p, size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
      }, &dump, 0);
    chunks.push_back(std::move(dump));
  }
  std::string buffer;
  for (auto _ : state) {
    if (part == 0) {
      for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
          state.SkipWithError("open failed");
          break;
        }
        buffer.resize(static_cast<size_t>(st.st_size) + 1);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
        ::close(fd);
      }
    } else if (part == 1) {
      for (const std::string& bytes : sealed)
        if (!shell::LuaManager::sign->VerifiedPayload(shell::omvek::AsBytes(bytes))) state.SkipWithError("verify failed");
    } else {
      state.PauseTiming();
      auto runtime = std::make_unique<luab::Runtime>();
      lua_State* L = runtime->State();
      state.ResumeTiming();
      for (const std::string& chunk : chunks) {
        if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "@module", "b") != LUA_OK ||
            lua_pcall(L, 0, 1, 0) != LUA_OK) {
          state.SkipWithError("module failed");
          break;
        }
        lua_pop(L, 1);
      }
      state.PauseTiming();
      runtime.reset();
      state.ResumeTiming();
    }
  }
  state.counters["modules"] = kModules;
}
BENCHMARK(BM_SealedModuleFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
