#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/script_host/xxtea.h"

namespace shell::omvek {
namespace {

constexpr std::string_view kKey = "fedcba9876543210";  // exactly the 16 key bytes

// The published decoding loop of corrected Block TEA, in its own shape, over n >= 2 words.
void ReferenceDecode(uint32_t* v, unsigned n, const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9e3779b9;
  uint32_t y, z, sum;
  unsigned p, rounds, e;
#define MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
  rounds = 6 + 52 / n;
  sum = rounds * kDelta;
  y = v[0];
  do {
    e = (sum >> 2) & 3;
    for (p = n - 1; p > 0; p--) {
      z = v[p - 1];
      y = v[p] -= MX;
    }
    z = v[n - 1];
    y = v[0] -= MX;
    sum -= kDelta;
  } while (--rounds);
#undef MX
}

std::vector<uint32_t> Words(const Bytes& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) words[i] |= uint32_t{bytes[4 * i + b]} << (8 * b);
  return words;
}

Bytes BytesOf(const std::vector<uint32_t>& words) {
  Bytes bytes;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

std::array<uint32_t, 4> KeyWords() {
  std::array<uint32_t, 4> key{};
  for (size_t i = 0; i < 16; ++i) key[i / 4] |= uint32_t{static_cast<uint8_t>(kKey[i])} << (8 * (i % 4));
  return key;
}

// Every word count from 2 up (each position of the rounds' unrolled steps, long and short rounds)
// and a large block: enciphering must be the exact inverse of the published decoder, which makes it
// the published cipher, and deciphering must give the plaintext back.
TEST(XXTEARoundsTest, BothDirectionsMatchThePublishedCipherAtEveryWordCount) {
  std::vector<size_t> plain_lengths;
  for (size_t length = 4; length <= 160; ++length) plain_lengths.push_back(length);
  plain_lengths.push_back(65'537);
  for (size_t length : plain_lengths) {
    Bytes plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 131 + length);
    const Bytes cipher = XXTEA::Encrypt(plain, kKey);

    std::vector<uint32_t> decoded = Words(cipher);
    ReferenceDecode(decoded.data(), static_cast<unsigned>(decoded.size()), KeyWords().data());
    Bytes expected = plain;
    expected.resize((length + 3) / 4 * 4, 0);
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(length >> (8 * b)));
    ASSERT_EQ(BytesOf(decoded), expected) << "plaintext of " << length << " bytes";

    EXPECT_EQ(XXTEA::Decrypt(cipher, kKey), plain) << length;
  }
}

}  // namespace
}  // namespace shell::omvek
