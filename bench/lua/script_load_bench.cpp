// Loading a 1 MiB script as the script host does (read the update copy, verify the signature,
// decipher, compile) against compiling the same plaintext. The ratio is the figure.

#include <benchmark/benchmark.h>

#include <string>

#include "conch_testing/temp_dir.h"
#include "lua/runtime.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"

namespace {

std::string MakeSource() {
  std::string source = "local t = {}\n";
  for (int i = 0; source.size() < (1u << 20); ++i) source += "t[" + std::to_string(i) + "] = 'value " + std::to_string(i) + "'\n";
  return source + "return t\n";
}

void Compile(benchmark::State& state, lua_State* L, const std::string& chunk) {
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "@bench", "t") != LUA_OK) state.SkipWithError("compile failed");
  lua_pop(L, 1);
}

void BM_CompilePlaintext(benchmark::State& state) {
  const std::string source = MakeSource();
  luab::Runtime runtime;
  for (auto _ : state) Compile(state, runtime.State(), source);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CompilePlaintext)->Unit(benchmark::kMillisecond);

void BM_LoadSealedScript(benchmark::State& state) {
  const std::string source = MakeSource();
  shell::omvek::RsaKey key = shell::omvek::GenerateRsaKey(1024);
  conch_testing::TempDir dir;
  const std::string lua_dir = dir.Path().string() + "/lua/";
  std::filesystem::create_directories(lua_dir);
  const auto sealed = shell::FileDecrypt::SignXXTEA(shell::omvek::AsBytes(source), nullptr, key.get());
  conch_testing::WriteFile(lua_dir + "big.txt", shell::omvek::AsText(sealed));
  shell::LuaManager::sign = std::make_unique<shell::omvek::Signature>(shell::omvek::ExportPublicKeyText(key.get()));
  luab::Runtime runtime;
  for (auto _ : state) {
    std::string path = "big";
    shell::omvek::Bytes script = shell::LuaManager::LoadScript(lua_dir, lua_dir, path);
    Compile(state, runtime.State(), std::string(shell::omvek::AsText(script)));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  shell::LuaManager::sign.reset();
}
BENCHMARK(BM_LoadSealedScript)->Unit(benchmark::kMillisecond);

}  // namespace
