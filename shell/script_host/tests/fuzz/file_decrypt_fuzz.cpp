// FileDecrypt.Decrypt on arbitrary text: text or CryptoError, never a crash; an Encrypt of what it
// gives deciphers to the same text again.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/script_host/file_decrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view kKey = "a key text of some length";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text;
  try {
    text = shell::FileDecrypt::Decrypt(input, kKey);
  } catch (const shell::omvek::CryptoError&) {
    return 0;
  } catch (...) {
    std::abort();
  }
  if (text.empty() || text.find_first_not_of(" \t\r\n\v\f") == std::string::npos || text.back() == '\0') return 0;
  if (shell::FileDecrypt::Decrypt(shell::FileDecrypt::Encrypt(text, kKey), kKey) != text) std::abort();
  return 0;
}
