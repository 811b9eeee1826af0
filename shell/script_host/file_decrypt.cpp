/*
 * Seals byte blocks into signed envelopes and turns text into hexadecimal ciphertext and back.
 * Sealing without a caller's key pair needs an earlier SetRSA, whose XML is the one piece of state
 * kept here that changes. The text path fills text and key with NULs, packs them into 64-bit
 * words, runs the rounds in place and prints the words as hex digits; Decrypt walks the same steps
 * backwards, so a change to filling, byte order or mixing has to be made on both sides.
 */
#include "shell/script_host/file_decrypt.h"

#include "engine/core/utf8.h"

#include "conch/settings.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/xxtea.h"

namespace shell {

using omvek::Bytes;
using omvek::CryptoError;

const std::string FileDecrypt::XXTEA_KEY{conch::settings::script_cipher_key};

namespace {

// The sealing key pair is never built in; whoever seals supplies it.
std::string& SealingKeyXml() {
  static std::string xml;
  return xml;
}

// Length in UTF-16 code units, which is how texts and keys are filled to MIN_LENGTH.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte from 0xF0 up starts a four-byte sequence, which takes a surrogate pair in UTF-16
    // and so counts 2.
    count += c >= 0xF0 ? 2 : 1;
  }
  return count;
}

std::string FillToMinLength(std::string_view text) {
  std::string filled(text);
  // The fill is counted in UTF-16 units, not bytes: "é" is one unit in two bytes, so it gets 31
  // NULs and ends up 33 bytes long, which is five words.
  const std::size_t length = Utf16Length(text);
  if (length < FileDecrypt::MIN_LENGTH)
    filled.append(FileDecrypt::MIN_LENGTH - length, FileDecrypt::SPECIAL_CHAR);
  return filled;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::int64_t> KeyWords(std::string_view key) {
  std::vector<std::int64_t> k = FileDecrypt::ToLongArray(omvek::AsBytes(FillToMinLength(key)));
  // Filling guarantees at least 32 bytes, so this only cuts longer keys down to the four words
  // that Mx indexes.
  k.resize(4);
  return k;
}

// Right shifts copy the sign bit; left shifts and sums wrap modulo 2^64.
inline std::int64_t Shl(std::int64_t v, int n) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << n);
}
inline std::int64_t Add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t Sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

inline std::int64_t Mx(std::int64_t p, std::int64_t y, std::int64_t z, std::int64_t sum, std::int64_t e,
                       const std::vector<std::int64_t>& k) {
  // The index (p & 3) ^ e stays within 0 to 3: with e = 2, positions 0, 1, 2, 3 use key words 2,
  // 3, 0, 1.
  return Add((z >> 5) ^ Shl(y, 2), (y >> 3) ^ Shl(z, 4)) ^
         Add(sum ^ y, k[static_cast<std::size_t>((p & 3) ^ e)] ^ z);
}

}  // namespace

Bytes FileDecrypt::Sign(std::span<const std::uint8_t> bytes, EVP_MD_CTX* sha, EVP_PKEY* rsa) {
  // Declared outside the branch so that a key pair made here lives until Seal has used the
  // borrowed pointer.
  omvek::RsaKey own;
  if (!rsa) {
    own = GetRSA();
    rsa = own.get();
  }
  return omvek::Signature::Seal(bytes, rsa, sha);
}

Bytes FileDecrypt::SignXXTEA(std::span<const std::uint8_t> bytes, EVP_MD_CTX* sha, EVP_PKEY* rsa) {
  // Enciphering comes first, so the signature covers the ciphertext and the script loader can
  // verify a file before deciphering it.
  return Sign(omvek::XXTEA::Encrypt(bytes, XXTEA_KEY), sha, rsa);
}

omvek::RsaKey FileDecrypt::GetRSA() {
  if (SealingKeyXml().empty()) throw CryptoError("FileDecrypt: no sealing key pair was set");
  return omvek::ImportXmlKeyPair(SealingKeyXml());
}

void FileDecrypt::SetRSA(std::string xmlKeyPair) {
  SealingKeyXml() = std::move(xmlKeyPair);
}

std::string FileDecrypt::Encrypt(std::string_view data, std::string_view key) {
  // AsBytes selects the byte overload of ToLongArray; passing the text itself would select the one
  // that parses hex digits.
  std::vector<std::int64_t> v = ToLongArray(omvek::AsBytes(FillToMinLength(data)));
  TEAEncrypt(v, KeyWords(key));
  return ToHexString(v);
}

std::string FileDecrypt::Decrypt(std::string_view data, std::string_view key) {
  if (data.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return std::string(data);
  std::vector<std::int64_t> v = ToLongArray(data);
  if (v.empty()) throw CryptoError("FileDecrypt: text is shorter than one 16-digit group");
  TEADecrypt(v, KeyWords(key));
  Bytes bytes = ToByteArray(v);
  if (bytes.empty()) throw CryptoError("FileDecrypt: the deciphered text is empty");
  // Invalid UTF-8 (a wrong key gives random bytes) becomes U+FFFD, so the result is always text.
  return engine::Utf8Text(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

std::vector<std::int64_t>& FileDecrypt::TEAEncrypt(std::vector<std::int64_t>& data,
                                                   const std::vector<std::int64_t>& key) {
  const std::size_t n = data.size();
  if (n == 0) return data;
  // The words form a ring: the left neighbour of word 0 is the last word.
  std::int64_t z = data[n - 1];
  std::int64_t y = 0;
  std::int64_t sum = 0;
  // Shorter data gets more rounds: 4 words give 6 + 52 / 4 = 19, 53 or more give 6. TEADecrypt
  // must compute the same count.
  const std::int64_t q = 6 + 52 / static_cast<std::int64_t>(n);
  for (std::int64_t round = 0; round < q; ++round) {
    sum = Add(sum, DELTA);
    const std::int64_t e = (sum >> 2) & 3;
    std::size_t p = 0;
    for (; p + 1 < n; ++p) {
      y = data[p + 1];
      // z keeps the new value, so each word is mixed with its already enciphered left neighbour
      // and its right neighbour as it stands.
      z = data[p] = Add(data[p], Mx(static_cast<std::int64_t>(p), y, z, sum, e, key));
    }
    y = data[0];
    z = data[n - 1] = Add(data[n - 1], Mx(static_cast<std::int64_t>(n - 1), y, z, sum, e, key));
  }
  return data;
}

std::vector<std::int64_t>& FileDecrypt::TEADecrypt(std::vector<std::int64_t>& data,
                                                   const std::vector<std::int64_t>& key) {
  const std::size_t n = data.size();
  if (n == 0) return data;
  std::int64_t z = 0;
  std::int64_t y = data[0];
  const std::int64_t q = 6 + 52 / static_cast<std::int64_t>(n);
  // Starts at the sum the last enciphering round used and steps down to exactly 0 after q rounds.
  // At most 58 * DELTA, it fits in 64 bits.
  std::int64_t sum = q * DELTA;
  while (sum != 0) {
    const std::int64_t e = (sum >> 2) & 3;
    // Words are undone last to first, because each needs the left neighbour still enciphered, as
    // it was when the word was mixed.
    for (std::size_t p = n - 1; p > 0; --p) {
      z = data[p - 1];
      y = data[p] = Sub(data[p], Mx(static_cast<std::int64_t>(p), y, z, sum, e, key));
    }
    // The last word is already restored for this round, which is the value word 0 was mixed with.
    z = data[n - 1];
    y = data[0] = Sub(data[0], Mx(0, y, z, sum, e, key));
    sum = Sub(sum, DELTA);
  }
  return data;
}

std::vector<std::int64_t> FileDecrypt::ToLongArray(std::span<const std::uint8_t> data) {
  std::vector<std::int64_t> words((data.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto& word = reinterpret_cast<std::uint64_t&>(words[i / 8]);
    // The first byte lands in the lowest bits: "AB" becomes 0x4241, which ToHexString prints as
    // 0000000000004241.
    word |= static_cast<std::uint64_t>(data[i]) << (8 * (i % 8));
  }
  return words;
}

std::vector<std::int64_t> FileDecrypt::ToLongArray(std::string_view data) {
  std::vector<std::int64_t> words;
  words.reserve(data.size() / 16);
  for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
    std::uint64_t word = 0;
    for (std::size_t i = at; i < at + 16; ++i) {
      const int digit = HexValue(data[i]);
      if (digit < 0) throw CryptoError("FileDecrypt: not a hexadecimal digit group");
      word = word << 4 | static_cast<std::uint64_t>(digit);
    }
    words.push_back(static_cast<std::int64_t>(word));
  }
  return words;
}

// Dropping trailing zeros removes both the NUL fill and the padding of the last word; zeros before
// the last nonzero byte stay.
Bytes FileDecrypt::ToByteArray(const std::vector<std::int64_t>& data) {
  Bytes bytes;
  bytes.reserve(data.size() * 8);
  for (std::int64_t word : data) {
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(word) >> (8 * i)));
  }
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

std::string FileDecrypt::ToHexString(const std::vector<std::int64_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(data.size() * 16);
  for (std::int64_t word : data) {
    const auto bits = static_cast<std::uint64_t>(word);
    for (int shift = 60; shift >= 0; shift -= 4) hex.push_back(kDigits[(bits >> shift) & 0xF]);
  }
  return hex;
}

}  // namespace shell
