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

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
// Appends a code point (no surrogates, at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);
// Code points of well-formed UTF-8 (ill-formed sequences read as U+FFFD).
std::u32string Utf8ToCodePoints(std::string_view text);
// UTF-16 units of UTF-8 text, and back; a lone surrogate unit becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace engine
