#include "engine/core/utf8.h"

#include "engine/core/utf8_check.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CONCH_UTF8_SSSE3 1
#endif

namespace engine {

namespace {

// Index of the first byte from `i` on that is not ASCII (or `n`), eight bytes at a time.
size_t SkipAscii(const uint8_t* p, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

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


#ifdef CONCH_UTF8_SSSE3
// Each byte is classified by its high nibble, the previous byte's high and low nibbles (three
// table look-ups whose AND flags every ill-formed pair), and whether the byte two or three back
// starts a three- or four-byte sequence (Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte", 2021). The verdict on a byte depends only on it and the three before it.
constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                  kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                  kTwoConts = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
alignas(16) constexpr uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
    kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
alignas(16) constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort};
// A lead byte in the last three places of the input needs bytes it does not have.
alignas(32) constexpr uint8_t kIncompleteMax[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

__attribute__((target("ssse3"))) bool Ssse3Blocks(const uint8_t* p, size_t n) {
  const __m128i byte1High = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High));
  const __m128i byte1Low = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low));
  const __m128i byte2High = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i incompleteMax = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kIncompleteMax + 16));
  __m128i error = _mm_setzero_si128(), previous = _mm_setzero_si128(), incomplete = _mm_setzero_si128();
  auto block = [&](__m128i input) __attribute__((target("ssse3"))) {
    // No branch for ASCII blocks: mixed text would mispredict it, and the check holds for them too.
    const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i high1 = _mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
    const __m128i low1 = _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, nibble));
    const __m128i high2 = _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
    const __m128i special = _mm_and_si128(_mm_and_si128(high1, low1), high2);
    const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    error = _mm_or_si128(error, _mm_xor_si128(must23, special));
    incomplete = _mm_subs_epu8(input, incompleteMax);
    previous = input;
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  if (i < n) {
    uint8_t tail[16] = {};
    std::memcpy(tail, p + i, n - i);
    block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  error = _mm_or_si128(error, incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

// Thirty-two bytes a step. The bytes before a block are read where they lie rather than carried
// over from the last block, so the last block can end at the input's end (overlapping the one
// before; a byte checked twice gets the same verdict) and no tail is copied. An all-ASCII block
// only needs the block before it to end complete.
constexpr size_t kAvx2Min = 32 + 3;

// The error bits of `p[0, n)` (n >= kAvx2Min) are or-ed into `error`.
struct Avx2Check {
  __m256i byte1High, byte1Low, byte2High, incompleteMax, nibble, third, fourth, high;

  __attribute__((target("avx2"))) Avx2Check()
      : byte1High(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High)))),
        byte1Low(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low)))),
        byte2High(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High)))),
        incompleteMax(_mm256_load_si256(reinterpret_cast<const __m256i*>(kIncompleteMax))),
        nibble(_mm256_set1_epi8(0x0F)),
        third(_mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
        fourth(_mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))),
        high(_mm256_set1_epi8(static_cast<char>(0x80))) {}

  __attribute__((target("avx2"), always_inline)) __m256i Pairs(__m256i input, __m256i prev1, __m256i prev2,
                                                               __m256i prev3) const {
    const __m256i high1 = _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i low1 = _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, nibble));
    const __m256i high2 = _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
    const __m256i must23 = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(prev2, third), _mm256_subs_epu8(prev3, fourth)), high);
    return _mm256_xor_si256(must23, special);
  }

  static __attribute__((target("avx2"), always_inline)) __m256i Load(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }

  __attribute__((target("avx2"), always_inline)) void Text(const uint8_t* p, size_t n, __m256i& error) const {
    // The first block: nothing before the start, read as zero bytes.
    const __m256i first = Load(p);
    const __m256i before = _mm256_permute2x128_si256(first, first, 0x08);  // zero, then the low half
    error = _mm256_or_si256(error, Pairs(first, _mm256_alignr_epi8(first, before, 15),
                                         _mm256_alignr_epi8(first, before, 14), _mm256_alignr_epi8(first, before, 13)));
    __m256i incomplete = _mm256_subs_epu8(first, incompleteMax);
    // `fresh` marks the block's bytes no earlier block held.
    auto block = [&](const uint8_t* at, uint32_t fresh) __attribute__((target("avx2"), always_inline)) {
      const __m256i input = Load(at);
      if ((static_cast<uint32_t>(_mm256_movemask_epi8(input)) & fresh) == 0) {
        error = _mm256_or_si256(error, incomplete);
        incomplete = _mm256_setzero_si256();
        return;
      }
      error = _mm256_or_si256(error, Pairs(input, Load(at - 1), Load(at - 2), Load(at - 3)));
      incomplete = _mm256_subs_epu8(input, incompleteMax);
    };
    size_t i = 32;
    for (; i + 32 <= n; i += 32) block(p + i, ~0u);
    if (i < n) block(p + n - 32, ~0u << (32 - (n - i)));
    error = _mm256_or_si256(error, incomplete);
  }
};

__attribute__((target("avx2"))) bool Avx2Blocks(const uint8_t* p, size_t n) {
  const Avx2Check check;
  __m256i error = _mm256_setzero_si256();
  check.Text(p, n, error);
  return _mm256_testz_si256(error, error) != 0;
}

const bool kHaveSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

namespace utf8_check {

bool Scalar(const uint8_t* bytes, size_t length) {
  size_t i = 0, bad = 0;
  while ((i = SkipAscii(bytes, i, length)) < length) {
    size_t len = SequenceLength(bytes + i, length - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

#ifdef CONCH_UTF8_SSSE3
bool Ssse3(const uint8_t* bytes, size_t length) {
  return length < 16 ? Scalar(bytes, length) : Ssse3Blocks(bytes, length);
}
bool Avx2(const uint8_t* bytes, size_t length) {
  return length < kAvx2Min ? Ssse3(bytes, length) : Avx2Blocks(bytes, length);
}
bool CpuHasSsse3() { return kHaveSsse3; }
bool CpuHasAvx2() { return kHaveAvx2; }
#else
bool Ssse3(const uint8_t* bytes, size_t length) { return Scalar(bytes, length); }
bool Avx2(const uint8_t* bytes, size_t length) { return Scalar(bytes, length); }
bool CpuHasSsse3() { return false; }
bool CpuHasAvx2() { return false; }
#endif

}  // namespace utf8_check

std::string Utf8Text(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // Fast path: most bodies are ASCII or valid UTF-8 and are copied as they are.
  if (IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), n)))
    return std::string(reinterpret_cast<const char*>(p), n);
  size_t i = 0, bad = 0;
  while ((i = SkipAscii(p, i, n)) < n) {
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

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
#ifdef CONCH_UTF8_SSSE3
  if (n >= kAvx2Min && kHaveAvx2) return Avx2Blocks(p, n);
  if (n >= 16 && kHaveSsse3) return Ssse3Blocks(p, n);
#endif
  return utf8_check::Scalar(p, n);
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string Utf8ToCodePoints(std::string_view text) {
  std::string clean = Utf8Text(text);
  std::u32string out;
  const auto* p = reinterpret_cast<const uint8_t*>(clean.data());
  size_t n = clean.size();
  for (size_t i = 0; i < n;) {
    uint8_t b = p[i];
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      len = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      len = 3;
    } else {
      cp = b & 0x07;
      len = 4;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    out += static_cast<char32_t>(cp);
    i += len;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (char32_t cp : Utf8ToCodePoints(text)) {
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

}  // namespace engine
