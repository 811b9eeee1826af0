#pragma once
// Decoding bytes as UTF-8 text: ill-formed sequences become U+FFFD, one per maximal ill-formed
// subpart (the Unicode recommendation), so what reaches the scripts is always well-formed UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

std::string Utf8Text(std::span<const uint8_t> bytes);
inline std::string Utf8Text(std::string_view bytes) {
  return Utf8Text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace engine
