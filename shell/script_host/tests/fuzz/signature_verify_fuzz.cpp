// Signature.Verify on arbitrary bytes under a fixed key: never a crash, never an exception, and
// nothing that it accepts can be anything but a genuine envelope (the fuzzer cannot forge one).

#include <cstdint>
#include <cstdlib>

#include "shell/script_host/rsa_key.h"
#include "shell/script_host/signature.h"

namespace {

shell::omvek::Signature& Verifier() {
  static auto* sign = [] {
    shell::omvek::RsaKey key = shell::omvek::GenerateRsaKey(1024);
    return new shell::omvek::Signature(shell::omvek::ExportPublicKeyText(key.get()));
  }();
  return *sign;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    if (Verifier().Verify(std::span<const uint8_t>(data, size))) std::abort();
  } catch (...) {
    std::abort();  // Verify reports bad data as nothing, never by throwing
  }
  return 0;
}
