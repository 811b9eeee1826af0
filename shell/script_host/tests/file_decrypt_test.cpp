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

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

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

TEST(FileDecryptTextCipherTest, TrailingNulsAreLostAndKeysCompareOnTheirFirst32Bytes) {
  EXPECT_EQ(FileDecrypt::Decrypt(FileDecrypt::Encrypt(std::string("ab\0\0", 4), kKey), kKey), "ab");
  const std::string text = "same key?";
  const std::string key32(32, 'k');
  EXPECT_EQ(FileDecrypt::Encrypt(text, key32), FileDecrypt::Encrypt(text, key32 + "anything"));
  EXPECT_EQ(FileDecrypt::Encrypt(text, "short"),
            FileDecrypt::Encrypt(text, std::string("short") + std::string(27, '\0')));
  EXPECT_NE(FileDecrypt::Encrypt(text, key32), FileDecrypt::Encrypt(text, std::string(31, 'k') + "K"));
  EXPECT_NE(FileDecrypt::Decrypt(FileDecrypt::Encrypt(text, kKey), "another key"), text);
}

TEST(FileDecryptTextCipherTest, BlockCipherEdges) {
  const std::vector<std::int64_t> k = {1, 2, 3, 4};
  // One word is enciphered too (Encrypt itself never makes fewer than four).
  std::vector<std::int64_t> one = {0x1122334455667788};
  FileDecrypt::TEAEncrypt(one, k);
  EXPECT_NE(one[0], 0x1122334455667788);
  std::vector<std::int64_t> none;
  EXPECT_TRUE(FileDecrypt::TEAEncrypt(none, k).empty());
  EXPECT_TRUE(FileDecrypt::TEADecrypt(none, k).empty());
  // Negative words exercise the sign-copying right shifts.
  const std::vector<std::int64_t> plain = {-1, INT64_MIN, 7, -123456789};
  std::vector<std::int64_t> v = plain;
  FileDecrypt::TEAEncrypt(v, k);
  EXPECT_NE(v, plain);
  FileDecrypt::TEADecrypt(v, k);
  EXPECT_EQ(v, plain);
}

TEST(FileDecryptTextCipherTest, HexWordsAreTwosComplementMostSignificantFirst) {
  EXPECT_EQ(FileDecrypt::ToHexString({-1, 0x0123456789abcdef}), "ffffffffffffffff0123456789abcdef");
  EXPECT_EQ(FileDecrypt::ToLongArray(std::string_view("FFFFFFFFFFFFFFFE0123456789ABCDEF0")),
            (std::vector<std::int64_t>{-2, 0x0123456789abcdef}));
  EXPECT_EQ(FileDecrypt::ToByteArray({0x0000000000636261, 0}), (Bytes{'a', 'b', 'c'}));
}

TEST(FileDecryptTextCipherTest, DecryptFailures) {
  EXPECT_EQ(FileDecrypt::Decrypt("", kKey), "");
  EXPECT_EQ(FileDecrypt::Decrypt(" \t\n", kKey), " \t\n");
  EXPECT_THROW(FileDecrypt::Decrypt("0123456789abcde", kKey), CryptoError);  // 15 digits: no word
  EXPECT_THROW(FileDecrypt::Decrypt(std::string(15, 'g') + "0" + std::string(48, '0'), kKey), CryptoError);
  EXPECT_THROW(FileDecrypt::Decrypt("0123456789abcdeg", kKey), CryptoError);
  // Words that decipher to zero leave nothing after the NUL fill is dropped.
  std::vector<std::int64_t> zero(4, 0);
  std::vector<std::int64_t> k = FileDecrypt::ToLongArray(omvek::AsBytes(std::string(kKey.substr(0, 32))));
  FileDecrypt::TEAEncrypt(zero, k);
  EXPECT_THROW(FileDecrypt::Decrypt(FileDecrypt::ToHexString(zero), kKey), CryptoError);
}

class FileDecryptSealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
  EXPECT_EQ(sign.Verify(FileDecrypt::Sign({})), Bytes{});
}

TEST_F(FileDecryptSealTest, SignXXTEAIsAScriptFileUnderTheScriptKey) {
  EXPECT_EQ(FileDecrypt::XXTEA_KEY, conch::settings::script_cipher_key);
  omvek::Signature sign(omvek::ExportPublicKeyText(key_));
  const std::string source = "return 42";
  const Bytes envelope = FileDecrypt::SignXXTEA(omvek::AsBytes(source));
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
  FileDecrypt::SetRSA("<RSAKeyValue>broken");
  EXPECT_THROW(FileDecrypt::GetRSA(), CryptoError);
  FileDecrypt::SetRSA("");
}

}  // namespace
}  // namespace shell
