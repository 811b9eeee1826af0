#pragma once
// XXTEA (corrected Block TEA) over byte arrays, keyed by the first 16 UTF-8 bytes of a key text.
//
// Ciphertext of an L-byte plaintext: ceil(L / 4) data words and one word holding L, all enciphered
// together, little-endian: 4 * ceil(L / 4) + 4 bytes. A single word (empty plaintext) is stored as is.
// Stateless; safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/script_host/crypto_types.h"

namespace shell::omvek {

class XXTEA {
 public:
  // Never fails for present input.
  static Bytes Encrypt(std::span<const std::uint8_t> bytData, std::string_view key);
  // Throws CryptoError for an empty input (no length word) and for a stored length that is
  // negative or larger than the deciphered data. Any other length is taken as it stands: a wrong
  // key gives wrong bytes, not an error.
  static Bytes Decrypt(std::span<const std::uint8_t> bytData, std::string_view key);

  // Absent input (nullopt, e.g. a failed verification) throws CryptoError.
  static Bytes Encrypt(const std::optional<Bytes>& bytData, std::string_view key);
  static Bytes Decrypt(const std::optional<Bytes>& bytData, std::string_view key);
  static Bytes Encrypt(const Bytes& bytData, std::string_view key);
  static Bytes Decrypt(const Bytes& bytData, std::string_view key);

 private:
  static std::vector<std::uint32_t> ToUInt32Array(std::span<const std::uint8_t> Data, bool IncludeLength);
  static Bytes ToByteArray(const std::vector<std::uint32_t>& Data, bool IncludeLength);
  static std::vector<std::uint32_t>& Encrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k);
  static std::vector<std::uint32_t>& Decrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k);
};

}  // namespace shell::omvek
