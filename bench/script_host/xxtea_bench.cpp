// Deciphering a sealed payload as the script loader does for every module, beside a plain C
// decipher of the same bytes (reference_xxtea.c). The ratio of their rates is the figure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference_xxtea.h"
#include "shell/script_host/xxtea.h"

namespace {

// Seals a generated plaintext outside the timed loop, then deciphers the same bytes in every pass,
// so sealing does not count towards the rate. A check during static initialisation compares the
// two decipherers and aborts the program on a mismatch, before any benchmark runs.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

shell::omvek::Bytes Sealed(size_t size) {
  std::vector<uint8_t> plain(size);
  // Gives 7, 38, 69 and so on, wrapping at 256 (i = 9 gives 286, stored as 30). As 31 is odd, all
  // 256 byte values appear before the pattern repeats.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
  return shell::omvek::XXTEA::Encrypt(std::span<const uint8_t>(plain), kKey);
}

void BM_XxteaDecrypt(benchmark::State& state) {
  const shell::omvek::Bytes sealed = Sealed(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = shell::omvek::XXTEA::Decrypt(std::span<const uint8_t>(sealed), kKey);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sealed.size()));
}
BENCHMARK(BM_XxteaDecrypt)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_XxteaDecryptReferenceC(benchmark::State& state) {
  const shell::omvek::Bytes sealed = Sealed(static_cast<size_t>(state.range(0)));
  // The reference copies just the first 16 characters as raw key bytes, though kKey is longer.
  const auto* key = reinterpret_cast<const uint8_t*>(kKey);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    // On failure the reference has already released its own buffer, so leaving before the free
    // leaks nothing.
    if (reference_xxtea_decrypt(sealed.data(), sealed.size(), key, &out, &out_len) != 0) {
      state.SkipWithError("reference decipher failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sealed.size()));
}
BENCHMARK(BM_XxteaDecryptReferenceC)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

// Both must give the same plaintext, or the comparison means nothing.
[[maybe_unused]] const bool kSameOutput = [] {
  // 10007 is 4 * 2501 + 3, so the plaintext ends inside a word and the check covers the recovered
  // length too.
  const shell::omvek::Bytes sealed = Sealed(10007);
  const auto ours = shell::omvek::XXTEA::Decrypt(std::span<const uint8_t>(sealed), kKey);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const bool same = reference_xxtea_decrypt(sealed.data(), sealed.size(), reinterpret_cast<const uint8_t*>(kKey), &out,
                                            &out_len) == 0 &&
                    std::vector<uint8_t>(out, out + out_len) == ours;
  // After a failed call the pointer is still null, which free accepts.
  std::free(out);
  if (!same) {
    std::fputs("bench_script_host: the reference decipher disagrees with XXTEA::Decrypt\n", stderr);
    std::abort();
  }
  return same;
}();

}  // namespace
