#include "engine/core/utf8.h"

namespace engine {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `p` (1 to 4), or 0 when it is ill-formed; then
// `bad` is the length of its maximal ill-formed subpart (at least 1).
size_t SequenceLength(const uint8_t* p, size_t left, size_t& bad) {
  uint8_t b0 = p[0];
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= left) return 0;
    uint8_t b = p[i];
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    bad = i + 1;
  }
  return need;
}

}  // namespace

std::string Utf8Text(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // Fast path: most bodies are ASCII or valid UTF-8 and are copied as they are.
  size_t i = 0, bad = 0;
  while (i < n) {
    size_t len = SequenceLength(p + i, n - i, bad);
    if (len == 0) break;
    i += len;
  }
  std::string out(reinterpret_cast<const char*>(p), i);
  while (i < n) {
    size_t len = SequenceLength(p + i, n - i, bad);
    if (len == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  return out;
}

}  // namespace engine
