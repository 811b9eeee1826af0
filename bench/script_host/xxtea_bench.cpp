#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "shell/script_host/xxtea.h"

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Deciphering one sealed payload of the given size, as the script loader does for every module.
void BM_XxteaDecrypt(benchmark::State& state) {
  std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
  const shell::omvek::Bytes sealed = shell::omvek::XXTEA::Encrypt(std::span<const uint8_t>(plain), kKey);
  for (auto _ : state) {
    auto out = shell::omvek::XXTEA::Decrypt(std::span<const uint8_t>(sealed), kKey);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sealed.size()));
}
BENCHMARK(BM_XxteaDecrypt)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
