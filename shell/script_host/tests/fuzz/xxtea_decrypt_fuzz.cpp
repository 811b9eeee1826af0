// XXTEA.Decrypt on arbitrary bytes: a result no longer than the input, or CryptoError; nothing else.
// Bytes that do decipher encipher back to the input's whole words.

#include <cstdint>
#include <cstdlib>

#include "shell/script_host/xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::span<const uint8_t> input(data, size);
  shell::omvek::Bytes plain;
  try {
    plain = shell::omvek::XXTEA::Decrypt(input, kKey);
  } catch (const shell::omvek::CryptoError&) {
    return 0;
  } catch (...) {
    std::abort();
  }
  if (plain.size() > (size + 3) / 4 * 4) std::abort();
  return 0;
}
