/*
 * Checks the text cipher, which turns UTF-8 text into hex digits and back, and the sealing side,
 * which enciphers script bytes and signs them with an RSA key pair. The cipher tests climb from
 * fixed outputs to round trips, then to the word and hex helpers underneath. The sealing tests
 * pass what `Sign` and `SignXXTEA` produce to a `Signature` built from the matching public key.
 * The sealing key pair is static state set through `SetRSA`, so the tests that set it clear it
 * again when they finish.
 */
#include "shell/script_host/file_decrypt.h"

#include <gtest/gtest.h>

#include "conch/settings.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/xxtea.h"

namespace shell {
namespace {

using omvek::Bytes;
using omvek::CryptoError;

constexpr std::string_view kKey = "a text key of more than thirty-two characters, the rest ignored";

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A 64-bit word prints as 16 digits. Text is filled to 32 UTF-16 units, then its bytes are rounded
// up to whole words: 41 letters need no fill, take 6 words and give 96 digits.
TEST(FileDecryptTextCipherTest, LengthsFollowTheCharacterFill) {
  const struct {
    std::string text;
    size_t digits;
  } cases[] = {
      {"", 64},
      {"a", 64},
      {std::string(32, 'x'), 64},
      {std::string(33, 'x'), 80},
      {std::string(40, 'x'), 80},
      {std::string(41, 'x'), 96},
      // Ten two-byte characters: 20 bytes plus 22 NUL fill characters, 42 bytes, 6 words.
      {"éééééééééé", 96},
      // Sixteen four-byte characters are 32 UTF-16 units: no fill, 64 bytes, 8 words.
      {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", 128},
  };
  for (const auto& c : cases) {
    const std::string hex = FileDecrypt::Encrypt(c.text, kKey);
    EXPECT_EQ(hex.size(), c.digits) << c.text;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
}

// Known answers, computed apart from this code: a short script written from the cipher's definition
// on arbitrary-precision integers (masked to 64 bits, Python's arithmetic right shift, fill counted
// in UTF-16 units) gave these outputs and deciphered them back to the texts.
TEST(FileDecryptTextCipherTest, KnownAnswers) {
  const struct {
    std::string text;
    std::string key;
    std::string hex;
  } cases[] = {
      {"hello", "key", "e0ffbc367ebfbb420c61f2d90dd9ea15eeffede8fee0f643a5b3f2fe303feda6"},
      {"", "", "f92ce6c9e856adbfef115415fd921708b411eee77ac5187b4cec8ce73afb7806"},
      {"conch", std::string(kKey), "b50aebf7e4b014d5f881bb360e642ba04cd6a557ad9355167d3ee9454605f378"},
      {std::string(33, 'x'), "0123456789abcdef0123456789abcdef",
       "e4864790e2760f8b594a7f265fa2773d3f5c96e17809065a433df990c990458a92f002eb682df3a8"},
      {"{\"ver\":\"1.2.3\"} é 中 😀", "ключ",
       "329c74bebf86e905bd0dec284503649abb3dbe2f4628bde3bc5e2223db99eb2bd865e60113e763b3"},
      {"éééééééééé", "k",
       "c77fa1cdbde52d018bf98941908829a4c6a576b033bd759e9c7ceb185f9f8f985e21837bf95926f1ed1b8b12133a1f42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.key);
    EXPECT_EQ(FileDecrypt::Encrypt(c.text, c.key), c.hex);
    // Empty text can be enciphered but not deciphered: once the fill is dropped nothing is left,
    // and Decrypt throws, as DecryptFailures shows.
    if (!c.text.empty()) {
      EXPECT_EQ(FileDecrypt::Decrypt(c.hex, c.key), c.text);
    }
  }
  // The block cipher alone, on words with the sign bit set.
  const std::vector<std::int64_t> k = {1, 2, 3, 4};
  std::vector<std::int64_t> one = {0x1122334455667788};
  EXPECT_EQ(FileDecrypt::ToHexString(FileDecrypt::TEAEncrypt(one, k)), "83f95075dc6c3739");
  std::vector<std::int64_t> four = {-1, INT64_MIN, 7, -123456789};
  EXPECT_EQ(FileDecrypt::ToHexString(FileDecrypt::TEAEncrypt(four, k)),
            "9691f66c50f33ac7f6565c9c233184c25cd17827b8bd17378112bd2af9a907b5");
}

TEST(FileDecryptTextCipherTest, RoundTripsAndAcceptsUpperCase) {
  for (const std::string& text : {std::string("x"), std::string("hello, world"), std::string(32, 'q'),
                                  std::string(57, 'z'), std::string("{\"ver\":\"1.2.3\"} é 中 😀")}) {
    const std::string hex = FileDecrypt::Encrypt(text, kKey);
    EXPECT_EQ(FileDecrypt::Decrypt(hex, kKey), text);
    EXPECT_EQ(FileDecrypt::Decrypt(Upper(hex), kKey), text);
    // Characters after the last whole group are ignored.
    EXPECT_EQ(FileDecrypt::Decrypt(hex + "abc", kKey), text);
  }
}

// Fill and genuine NULs at the end of a text look alike after deciphering, so both are dropped.
TEST(FileDecryptTextCipherTest, TrailingNulsAreLostAndKeysCompareOnTheirFirst32Bytes) {
  EXPECT_EQ(FileDecrypt::Decrypt(FileDecrypt::Encrypt(std::string("ab\0\0", 4), kKey), kKey), "ab");
  const std::string text = "same key?";
  const std::string key32(32, 'k');
  EXPECT_EQ(FileDecrypt::Encrypt(text, key32), FileDecrypt::Encrypt(text, key32 + "anything"));
  // A short key is filled with NULs: 5 characters and 27 NULs make the 32 bytes that count.
  EXPECT_EQ(FileDecrypt::Encrypt(text, "short"),
            FileDecrypt::Encrypt(text, std::string("short") + std::string(27, '\0')));
  // The two keys differ only in byte 32, the last one used.
  EXPECT_NE(FileDecrypt::Encrypt(text, key32), FileDecrypt::Encrypt(text, std::string(31, 'k') + "K"));
  // The cipher carries no check of the key. The wrong key here gives other text, not an exception.
  EXPECT_NE(FileDecrypt::Decrypt(FileDecrypt::Encrypt(text, kKey), "another key"), text);
}

TEST(FileDecryptTextCipherTest, BlockCipherEdges) {
  const std::vector<std::int64_t> k = {1, 2, 3, 4};
  // One word is enciphered too (Encrypt itself never makes fewer than four).
  std::vector<std::int64_t> one = {0x1122334455667788};
  FileDecrypt::TEAEncrypt(one, k);
  EXPECT_NE(one[0], 0x1122334455667788);
  // An empty vector comes back empty, with no error in either direction.
  std::vector<std::int64_t> none;
  EXPECT_TRUE(FileDecrypt::TEAEncrypt(none, k).empty());
  EXPECT_TRUE(FileDecrypt::TEADecrypt(none, k).empty());
  // Negative words exercise the sign-copying right shifts.
  const std::vector<std::int64_t> plain = {-1, INT64_MIN, 7, -123456789};
  std::vector<std::int64_t> v = plain;
  // Both calls work in place, so `v` holds the cipher words here and must equal `plain` again
  // after TEADecrypt.
  FileDecrypt::TEAEncrypt(v, k);
  EXPECT_NE(v, plain);
  FileDecrypt::TEADecrypt(v, k);
  EXPECT_EQ(v, plain);
}

TEST(FileDecryptTextCipherTest, HexWordsAreTwosComplementMostSignificantFirst) {
  EXPECT_EQ(FileDecrypt::ToHexString({-1, 0x0123456789abcdef}), "ffffffffffffffff0123456789abcdef");
  // This overload reads hex digits in groups of 16, in either case. The input has 33 digits, so
  // the last 0 belongs to no whole group and is dropped.
  EXPECT_EQ(FileDecrypt::ToLongArray(std::string_view("FFFFFFFFFFFFFFFE0123456789ABCDEF0")),
            (std::vector<std::int64_t>{-2, 0x0123456789abcdef}));
  // Bytes leave a word lowest first, the reverse of the hex order: 0x636261 gives 61, 62, 63, or
  // "abc". The zero bytes after them, the whole second word included, are dropped.
  EXPECT_EQ(FileDecrypt::ToByteArray({0x0000000000636261, 0}), (Bytes{'a', 'b', 'c'}));
}

TEST(FileDecryptTextCipherTest, DecryptFailures) {
  EXPECT_EQ(FileDecrypt::Decrypt("", kKey), "");
  // Blank input is handed back unchanged and is never treated as cipher text.
  EXPECT_EQ(FileDecrypt::Decrypt(" \t\n", kKey), " \t\n");
  EXPECT_THROW(FileDecrypt::Decrypt("0123456789abcde", kKey), CryptoError);  // 15 digits: no word
  // The length is right, 64 digits for 4 words, so it is the bad digits that cause the failure.
  EXPECT_THROW(FileDecrypt::Decrypt(std::string(15, 'g') + "0" + std::string(48, '0'), kKey), CryptoError);
  EXPECT_THROW(FileDecrypt::Decrypt("0123456789abcdeg", kKey), CryptoError);
  // Words that decipher to zero leave nothing after the NUL fill is dropped.
  std::vector<std::int64_t> zero(4, 0);
  // The key goes through the byte overload, which packs 32 raw bytes into 4 words. The string_view
  // overload would read them as hex digits.
  std::vector<std::int64_t> k = FileDecrypt::ToLongArray(omvek::AsBytes(std::string(kKey.substr(0, 32))));
  FileDecrypt::TEAEncrypt(zero, k);
  EXPECT_THROW(FileDecrypt::Decrypt(FileDecrypt::ToHexString(zero), kKey), CryptoError);
}

class FileDecryptSealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // `release` hands ownership to the raw pointer `key_`, which TearDownTestSuite must free with
    // the matching deleter.
    key_ = omvek::GenerateRsaKey(1024).release();
    FileDecrypt::SetRSA(omvek::ExportXmlKeyPair(key_));
  }
  static void TearDownTestSuite() {
    FileDecrypt::SetRSA("");
    omvek::EvpPkeyDeleter()(key_);
  }
  static EVP_PKEY* key_;
};
EVP_PKEY* FileDecryptSealTest::key_ = nullptr;

TEST_F(FileDecryptSealTest, SignWithTheSetKeyPairVerifies) {
  omvek::Signature sign(omvek::ExportPublicKeyText(key_));
  const Bytes payload = {'{', '}'};
  EXPECT_EQ(sign.Verify(FileDecrypt::Sign(payload)), payload);
  EXPECT_EQ(sign.Verify(FileDecrypt::Sign(payload, nullptr, key_)), payload);
  // An empty payload verifies to an empty Bytes value, which is different from the empty optional
  // that means failure.
  EXPECT_EQ(sign.Verify(FileDecrypt::Sign({})), Bytes{});
}

TEST_F(FileDecryptSealTest, SignXXTEAIsAScriptFileUnderTheScriptKey) {
  EXPECT_EQ(FileDecrypt::XXTEA_KEY, conch::settings::script_cipher_key);
  omvek::Signature sign(omvek::ExportPublicKeyText(key_));
  const std::string source = "return 42";
  const Bytes envelope = FileDecrypt::SignXXTEA(omvek::AsBytes(source));
  // The order of opening is fixed: verify the envelope first, then decipher the payload it
  // returns.
  const auto payload = sign.Verify(envelope);
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, omvek::XXTEA::Encrypt(omvek::AsBytes(source), FileDecrypt::XXTEA_KEY));
  const Bytes plain = omvek::XXTEA::Decrypt(payload, FileDecrypt::XXTEA_KEY);
  EXPECT_EQ(omvek::AsText(plain), source);
}

TEST(FileDecryptKeyTest, NoSealingKeyIsAnError) {
  FileDecrypt::SetRSA("");
  EXPECT_THROW(FileDecrypt::GetRSA(), CryptoError);
  EXPECT_THROW(FileDecrypt::Sign(Bytes{1}), CryptoError);
  // SetRSA takes broken text without complaint. The error appears only when GetRSA needs the key.
  FileDecrypt::SetRSA("<RSAKeyValue>broken");
  EXPECT_THROW(FileDecrypt::GetRSA(), CryptoError);
  FileDecrypt::SetRSA("");
}

}  // namespace
}  // namespace shell
