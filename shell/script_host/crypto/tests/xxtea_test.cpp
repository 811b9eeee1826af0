#include "shell/script_host/xxtea.h"

#include <gtest/gtest.h>

#include <numeric>

namespace shell::omvek {
namespace {

constexpr std::string_view kKey = "0123456789abcdefThe rest of a 64-character key text is not used at all!";

Bytes Sequence(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// Wheeler and Needham's published corrected Block TEA, kept in its own shape as a reference.
void ReferenceBtea(uint32_t* v, int n, const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9e3779b9;
  uint32_t y, z, sum;
  unsigned p, rounds, e;
#define MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
  rounds = 6 + 52 / n;
  sum = 0;
  z = v[n - 1];
  do {
    sum += kDelta;
    e = (sum >> 2) & 3;
    for (p = 0; p < static_cast<unsigned>(n - 1); p++) {
      y = v[p + 1];
      z = v[p] += MX;
    }
    y = v[0];
    z = v[n - 1] += MX;
  } while (--rounds);
#undef MX
}

TEST(XXTEATest, RoundTripsEveryLengthUpTo64WithLengthWordLayout) {
  for (size_t length = 0; length <= 64; ++length) {
    const Bytes plain = Sequence(length);
    const Bytes cipher = XXTEA::Encrypt(plain, kKey);
    EXPECT_EQ(cipher.size(), 4 * ((length + 3) / 4) + 4) << "length " << length;
    EXPECT_EQ(XXTEA::Decrypt(cipher, kKey), plain) << "length " << length;
  }
}

TEST(XXTEATest, EmptyPlaintextIsTheBareLengthWord) {
  EXPECT_EQ(XXTEA::Encrypt(Bytes{}, kKey), Bytes(4, 0));
  EXPECT_EQ(XXTEA::Decrypt(Bytes(4, 0), kKey), Bytes{});
}

TEST(XXTEATest, MatchesThePublishedBlockCipherWithLittleEndianWords) {
  const Bytes plain = {'s', 'c', 'r', 'i', 'p', 't', '!', '?', 'x'};         // 9 bytes: 3 data words
  const uint32_t key[4] = {0x33323130, 0x37363534, 0x62613938, 0x66656463};  // "0123456789abcdef"
  uint32_t v[4] = {0x69726373, 0x3f217470, 0x00000078, 9};
  ReferenceBtea(v, 4, key);
  Bytes expected;
  for (uint32_t w : v) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  EXPECT_EQ(XXTEA::Encrypt(plain, kKey), expected);
}

TEST(XXTEATest, KeyUsesTheFirst16Utf8BytesZeroFilled) {
  const Bytes plain = Sequence(21);
  EXPECT_EQ(XXTEA::Encrypt(plain, "0123456789abcdefXYZ"), XXTEA::Encrypt(plain, "0123456789abcdefQQQQQQ"));
  EXPECT_NE(XXTEA::Encrypt(plain, "0123456789abcdeX"), XXTEA::Encrypt(plain, "0123456789abcdef"));
  EXPECT_EQ(XXTEA::Encrypt(plain, "short"),
            XXTEA::Encrypt(plain, std::string_view("short\0\0\0\0\0\0\0\0\0\0\0", 16)));
  EXPECT_EQ(XXTEA::Encrypt(plain, ""), XXTEA::Encrypt(plain, std::string(16, '\0')));
  // Multi-byte characters count in bytes: 8 two-byte characters fill the 16 key bytes.
  EXPECT_EQ(XXTEA::Encrypt(plain, "éééééééé"), XXTEA::Encrypt(plain, "ééééééééxyz"));
}

TEST(XXTEATest, FailureCases) {
  EXPECT_THROW(XXTEA::Decrypt(Bytes{}, kKey), CryptoError);
  EXPECT_THROW(XXTEA::Decrypt(std::optional<Bytes>(), kKey), CryptoError);
  EXPECT_THROW(XXTEA::Encrypt(std::optional<Bytes>(), kKey), CryptoError);
  // A lone word is not enciphered, so it is its own stored length.
  EXPECT_THROW(XXTEA::Decrypt(Bytes{5, 0, 0, 0}, kKey), CryptoError);              // more than its 4 bytes
  EXPECT_THROW(XXTEA::Decrypt(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, kKey), CryptoError);  // negative
  EXPECT_EQ(XXTEA::Decrypt(Bytes{3, 0, 0, 0}, kKey), (Bytes{3, 0, 0}));  // a fitting length is used as is
}

// The deciphered bytes, or the error, so that two inputs can be compared whatever happens.
std::string Outcome(const Bytes& cipher) {
  try {
    const Bytes plain = XXTEA::Decrypt(cipher, kKey);
    return std::string(plain.begin(), plain.end());
  } catch (const CryptoError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(XXTEATest, ShortLastWordIsZeroFilled) {
  EXPECT_EQ(XXTEA::Decrypt(Bytes{3, 0, 0}, kKey), (Bytes{3, 0, 0}));
  for (size_t cut_length : {5, 6, 7, 9, 13}) {
    const Bytes cipher = XXTEA::Encrypt(Sequence(cut_length), kKey);
    Bytes cut(cipher.begin(), cipher.begin() + cut_length);
    Bytes filled = cut;
    filled.resize((cut_length + 3) / 4 * 4, 0);
    EXPECT_EQ(Outcome(cut), Outcome(filled)) << "length " << cut_length;
  }
}

TEST(XXTEATest, WrongKeyDoesNotGiveThePlaintext) {
  const Bytes plain = Sequence(40);
  const Bytes cipher = XXTEA::Encrypt(plain, kKey);
  try {
    EXPECT_NE(XXTEA::Decrypt(cipher, "another key text"), plain);
  } catch (const CryptoError&) {
    // The usual outcome: the stored length no longer fits.
  }
}

}  // namespace
}  // namespace shell::omvek
