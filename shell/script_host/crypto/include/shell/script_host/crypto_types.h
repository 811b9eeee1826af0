#pragma once
// Byte arrays and the one error type of the script host's ciphers and signatures.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace shell::omvek {

using Bytes = std::vector<std::uint8_t>;

// Raised for bad keys, absent input and undecipherable data. Verification failures are not errors.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a text, unchanged (no encoding step): for byte arrays that arrive as strings.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace shell::omvek
