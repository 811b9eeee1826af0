#include "shell/script_host/xxtea.h"

#include <string>

namespace shell::omvek {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

}  // namespace

Bytes XXTEA::Encrypt(std::span<const std::uint8_t> bytData, std::string_view key) {
  std::vector<std::uint32_t> v = ToUInt32Array(bytData, true);
  Encrypt(v, ToUInt32Array(AsBytes(key), false));
  return ToByteArray(v, false);
}

Bytes XXTEA::Decrypt(std::span<const std::uint8_t> bytData, std::string_view key) {
  if (bytData.empty()) throw CryptoError("XXTEA: no data to decrypt");
  std::vector<std::uint32_t> v = ToUInt32Array(bytData, false);
  Decrypt(v, ToUInt32Array(AsBytes(key), false));
  return ToByteArray(v, true);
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
  const std::size_t words = (Data.size() + 3) / 4;
  std::vector<std::uint32_t> result(IncludeLength ? words + 1 : words, 0);
  for (std::size_t i = 0; i < Data.size(); ++i) {
    result[i / 4] |= static_cast<std::uint32_t>(Data[i]) << (8 * (i % 4));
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
  Bytes result(count);
  for (std::size_t i = 0; i < count; ++i) {
    result[i] = static_cast<std::uint8_t>(Data[i / 4] >> (8 * (i % 4)));
  }
  return result;
}

namespace {

inline std::uint32_t Mx(std::uint32_t p, std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::uint32_t e,
                        const std::vector<std::uint32_t>& k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

}  // namespace

std::vector<std::uint32_t>& XXTEA::Encrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k) {
  if (v.size() < 2) return v;
  if (k.size() < 4) k.resize(4, 0);
  const std::size_t n = v.size() - 1;
  std::uint32_t z = v[n];
  std::uint32_t y = 0;
  std::uint32_t sum = 0;
  std::uint32_t q = 6 + 52 / static_cast<std::uint32_t>(v.size());
  while (q-- > 0) {
    sum += kDelta;
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = 0;
    for (; p < n; ++p) {
      y = v[p + 1];
      z = v[p] += Mx(static_cast<std::uint32_t>(p), y, z, sum, e, k);
    }
    y = v[0];
    z = v[n] += Mx(static_cast<std::uint32_t>(p), y, z, sum, e, k);
  }
  return v;
}

std::vector<std::uint32_t>& XXTEA::Decrypt(std::vector<std::uint32_t>& v, std::vector<std::uint32_t> k) {
  if (v.size() < 2) return v;
  if (k.size() < 4) k.resize(4, 0);
  const std::size_t n = v.size() - 1;
  std::uint32_t z = 0;
  std::uint32_t y = v[0];
  const std::uint32_t q = 6 + 52 / static_cast<std::uint32_t>(v.size());
  std::uint32_t sum = q * kDelta;
  while (sum != 0) {
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = n;
    for (; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= Mx(static_cast<std::uint32_t>(p), y, z, sum, e, k);
    }
    z = v[n];
    y = v[0] -= Mx(0, y, z, sum, e, k);
    sum -= kDelta;
  }
  return v;
}

}  // namespace shell::omvek
