#include "shell/script_host/xxtea.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace shell::omvek {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint32_t Mx(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::uint32_t key) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key ^ z));
}

// The four key words in the order one round uses them: word p takes key[(p & 3) ^ e].
struct RoundKey {
  std::uint32_t k0, k1, k2, k3;
  RoundKey(const std::uint32_t* k, std::uint32_t e) : k0(k[e]), k1(k[1 ^ e]), k2(k[2 ^ e]), k3(k[3 ^ e]) {}
  std::uint32_t For(std::size_t p) const {
    switch (p & 3) {
      case 0: return k0;
      case 1: return k1;
      case 2: return k2;
      default: return k3;
    }
  }
};

// Word access for the rounds: the machine's own words, or little-endian words inside a byte
// buffer (plain loads and stores on a little-endian machine), so that a decipher can run in the
// buffer it returns.
struct NativeWords {
  std::uint32_t* v;
  std::uint32_t Get(std::size_t i) const { return v[i]; }
  void Set(std::size_t i, std::uint32_t w) const { v[i] = w; }
};

struct LittleEndianWords {
  std::uint8_t* bytes;
  std::uint32_t Get(std::size_t i) const {
    const std::uint8_t* b = bytes + 4 * i;
    if constexpr (kLittleEndian) {
      std::uint32_t w;
      std::memcpy(&w, b, 4);
      return w;
    } else {
      return b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    }
  }
  void Set(std::size_t i, std::uint32_t w) const {
    std::uint8_t* b = bytes + 4 * i;
    if constexpr (kLittleEndian) {
      std::memcpy(b, &w, 4);
    } else {
      for (int j = 0; j < 4; ++j) b[j] = static_cast<std::uint8_t>(w >> (8 * j));
    }
  }
};

// Both loops are one long dependency chain (each word needs the one just computed), so the time
// goes into the work beside it: the key pick is hoisted out of the round and the walk is unrolled
// by four so that each step's key is fixed. `n` is the index of the last of n + 1 >= 2 words.
template <class Words>
void EncipherWords(Words v, std::size_t n, const std::uint32_t* k) {
  std::uint32_t z = v.Get(n);
  std::uint32_t sum = 0;
  const auto step = [&](std::size_t p, std::size_t next, std::uint32_t key) {
    z = v.Get(p) + Mx(v.Get(next), z, sum, key);
    v.Set(p, z);
  };
  for (std::uint32_t q = 6 + 52 / static_cast<std::uint32_t>(n + 1); q > 0; --q) {
    sum += kDelta;
    const RoundKey key(k, (sum >> 2) & 3);
    std::size_t p = 0;
    for (; p + 4 <= n; p += 4) {
      step(p, p + 1, key.k0);
      step(p + 1, p + 2, key.k1);
      step(p + 2, p + 3, key.k2);
      step(p + 3, p + 4, key.k3);
    }
    for (; p < n; ++p) step(p, p + 1, key.For(p));
    step(n, 0, key.For(n));
  }
}

template <class Words>
void DecipherWords(Words v, std::size_t n, const std::uint32_t* k) {
  std::uint32_t y = v.Get(0);
  std::uint32_t sum = (6 + 52 / static_cast<std::uint32_t>(n + 1)) * kDelta;
  const auto step = [&](std::size_t p, std::size_t previous, std::uint32_t key) {
    y = v.Get(p) - Mx(y, v.Get(previous), sum, key);
    v.Set(p, y);
  };
  for (; sum != 0; sum -= kDelta) {
    const RoundKey key(k, (sum >> 2) & 3);
    std::size_t p = n;
    for (; p > 0 && (p & 3) != 3; --p) step(p, p - 1, key.For(p));
    for (; p >= 4; p -= 4) {
      step(p, p - 1, key.k3);
      step(p - 1, p - 2, key.k2);
      step(p - 2, p - 3, key.k1);
      step(p - 3, p - 4, key.k0);
    }
    for (; p > 0; --p) step(p, p - 1, key.For(p));
    step(0, n, key.k0);
  }
}

}  // namespace

Bytes XXTEA::Encrypt(std::span<const std::uint8_t> bytData, std::string_view key) {
  std::vector<std::uint32_t> v = ToUInt32Array(bytData, true);
  Encrypt(v, ToUInt32Array(AsBytes(key), false));
  return ToByteArray(v, false);
}

Bytes XXTEA::Decrypt(std::span<const std::uint8_t> bytData, std::string_view key) {
  if (bytData.empty()) throw CryptoError("XXTEA: no data to decrypt");
  // One copy: the words are deciphered inside the buffer that is returned, then cut to the length.
  const std::size_t words = bytData.size() / 4 + (bytData.size() % 4 != 0);
  Bytes plain;
  plain.reserve(4 * words);
  plain.assign(bytData.begin(), bytData.end());
  plain.resize(4 * words, 0);
  std::uint32_t k[4] = {};
  const std::vector<std::uint32_t> key_words = ToUInt32Array(AsBytes(key.substr(0, 16)), false);
  std::copy(key_words.begin(), key_words.end(), k);
  const LittleEndianWords v{plain.data()};
  if (words >= 2) DecipherWords(v, words - 1, k);
  const auto stored = static_cast<std::int32_t>(v.Get(words - 1));
  if (stored < 0 || static_cast<std::size_t>(stored) > plain.size()) {
    throw CryptoError("XXTEA: stored length " + std::to_string(stored) + " does not fit " +
                      std::to_string(plain.size()) + " bytes of data");
  }
  plain.resize(static_cast<std::size_t>(stored));
  return plain;
}

Bytes XXTEA::Encrypt(const std::optional<Bytes>& bytData, std::string_view key) {
  if (!bytData) throw CryptoError("XXTEA: no data to encrypt");
  return Encrypt(std::span<const std::uint8_t>(*bytData), key);
}

Bytes XXTEA::Decrypt(const std::optional<Bytes>& bytData, std::string_view key) {
  if (!bytData) throw CryptoError("XXTEA: no data to decrypt");
  return Decrypt(std::span<const std::uint8_t>(*bytData), key);
}

Bytes XXTEA::Encrypt(const Bytes& bytData, std::string_view key) {
  return Encrypt(std::span<const std::uint8_t>(bytData), key);
}

Bytes XXTEA::Decrypt(const Bytes& bytData, std::string_view key) {
  return Decrypt(std::span<const std::uint8_t>(bytData), key);
}

std::vector<std::uint32_t> XXTEA::ToUInt32Array(std::span<const std::uint8_t> Data, bool IncludeLength) {
  const std::size_t words = Data.size() / 4 + (Data.size() % 4 != 0);
  std::vector<std::uint32_t> result(IncludeLength ? words + 1 : words, 0);
  if constexpr (kLittleEndian) {
    // The words are little-endian, as the machine's: packing is a copy (the last word zero-filled).
    if (!Data.empty()) std::memcpy(result.data(), Data.data(), Data.size());
  } else {
    for (std::size_t i = 0; i < Data.size(); ++i) {
      result[i / 4] |= static_cast<std::uint32_t>(Data[i]) << (8 * (i % 4));
    }
  }
  // The length word holds the byte count modulo 2^32, as a 32-bit field can.
  if (IncludeLength) result[words] = static_cast<std::uint32_t>(Data.size());
  return result;
}

Bytes XXTEA::ToByteArray(const std::vector<std::uint32_t>& Data, bool IncludeLength) {
  std::size_t count = Data.size() * 4;
  if (IncludeLength) {
    const auto stored = static_cast<std::int32_t>(Data.back());
    if (stored < 0 || static_cast<std::size_t>(stored) > count) {
      throw CryptoError("XXTEA: stored length " + std::to_string(stored) + " does not fit " +
                        std::to_string(count) + " bytes of data");
    }
    count = static_cast<std::size_t>(stored);
  }
  if constexpr (kLittleEndian) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.data());
    return Bytes(bytes, bytes + count);
  } else {
    Bytes result(count);
    for (std::size_t i = 0; i < count; ++i) {
      result[i] = static_cast<std::uint8_t>(Data[i / 4] >> (8 * (i % 4)));
    }
    return result;
  }
}

std::vector<std::uint32_t>& XXTEA::Encrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k) {
  if (v.size() < 2) return v;
  if (k.size() < 4) k.resize(4, 0);
  EncipherWords(NativeWords{v.data()}, v.size() - 1, k.data());
  return v;
}

std::vector<std::uint32_t>& XXTEA::Decrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k) {
  if (v.size() < 2) return v;
  if (k.size() < 4) k.resize(4, 0);
  DecipherWords(NativeWords{v.data()}, v.size() - 1, k.data());
  return v;
}

}  // namespace shell::omvek
