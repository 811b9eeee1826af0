/*
 * Exercises signing, verification and the key text formats with freshly generated RSA keys rather
 * than stored vectors. Envelopes sealed with one key pair are checked against its own public text,
 * against another key and after damage. Further tests take the exported key blob and XML apart,
 * then feed altered copies back to the importers. The tests share one lazily built set of keys and
 * change only copies of what they derive from it.
 */
#include "shell/script_host/signature.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "shell/script_host/rsa_key.h"

namespace shell::omvek {
namespace {

// One key pair per test program: generating 1024-bit keys is the slow part.
struct Keys {
  RsaKey pair = GenerateRsaKey(1024);
  RsaKey other = GenerateRsaKey(1024);
  std::string public_text = ExportPublicKeyText(pair.get());
  std::string other_public_text = ExportPublicKeyText(other.get());
};

// The keys are built on the first call and live until the program ends, so raw pointers taken from
// them stay valid in every test.
const Keys& TestKeys() {
  static const Keys keys;
  return keys;
}

Bytes Seal(std::span<const uint8_t> payload, EVP_PKEY* key = TestKeys().pair.get()) {
  return Signature::Seal(payload, key);
}

TEST(SignatureTest, GivesAPayloadCopyOnlyForAValidEnvelope) {
  Signature sign(TestKeys().public_text);
  const Bytes payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd', 0, 0xFF};
  const Bytes envelope = Seal(payload);
  ASSERT_EQ(envelope.size(), 128 + payload.size());
  EXPECT_EQ(sign.Verify(envelope), payload);
  EXPECT_EQ(sign.Verify(envelope), payload) << "the reused hasher must start afresh";

  Signature other(TestKeys().other_public_text);
  EXPECT_FALSE(other.Verify(envelope));
  // The reverse mismatch: the envelope is well formed, but its signer is not the key that this
  // verifier holds.
  EXPECT_FALSE(sign.Verify(Seal(payload, TestKeys().other.get())));
}

TEST(SignatureTest, LengthEdges) {
  Signature sign(TestKeys().public_text);
  const Bytes empty_envelope = Seal({});
  ASSERT_EQ(empty_envelope.size(), 128u);
  const auto empty = sign.Verify(empty_envelope);
  // This has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(empty.has_value()) << "exactly 128 bytes is an envelope of an empty payload";
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(sign.Verify(std::span<const uint8_t>(empty_envelope).first(127)));
  EXPECT_FALSE(sign.Verify(Bytes{}));
  EXPECT_FALSE(sign.Verify(std::string_view()));
}

TEST(SignatureTest, AnyChangedByteFails) {
  Signature sign(TestKeys().public_text);
  const Bytes envelope = Seal(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  // The envelope is 128 + 8 = 136 bytes, so positions 0 to 127 damage the signature and 128 to 135
  // the payload. Each pass starts from a new copy, so exactly one bit differs.
  for (size_t at = 0; at < envelope.size(); ++at) {
    Bytes changed = envelope;
    changed[at] ^= 0x01;
    EXPECT_FALSE(sign.Verify(changed)) << "byte " << at;
  }
  // Nothing in the envelope stores the payload length; an added or missing byte is caught only
  // because it changes the digest.
  Bytes longer = envelope;
  longer.push_back(0);
  EXPECT_FALSE(sign.Verify(longer));
  EXPECT_FALSE(sign.Verify(std::span<const uint8_t>(envelope).first(envelope.size() - 1)));
}

TEST(SignatureTest, PublicKeyTextIsA148BytePublicKeyBlob) {
  const std::string& text = TestKeys().public_text;
  // 148 bytes are 49 groups of three and one byte over, so Base64 needs 50 groups of four
  // characters, the last one padded.
  EXPECT_EQ(text.size(), 200u);
  EXPECT_EQ(text.back(), '=');
  const Bytes blob = Base64Decode(text);
  ASSERT_EQ(blob.size(), 148u);
  // Numbers in the blob are little-endian: the bytes 0x00, 0x04 at offset 12 read as 0x0400, which
  // is 1024 bits. These 16 bytes, 4 of exponent and 128 of modulus make up the 148.
  const Bytes header = {6, 2, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '1', 0x00, 0x04, 0, 0};
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 16), header);
  // Exponent 65537 and the modulus least significant byte first.
  EXPECT_EQ(Bytes(blob.begin() + 16, blob.begin() + 20), (Bytes{0x01, 0x00, 0x01, 0x00}));
  // Starting from null makes OpenSSL allocate the number, which the test then has to free.
  BIGNUM* n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(TestKeys().pair.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  Bytes big_endian(128);
  // The padded form always fills 128 bytes, so the comparison below does not depend on leading
  // zeros.
  BN_bn2binpad(n, big_endian.data(), 128);
  BN_free(n);
  // Walking back from the end of the blob turns its last 128 bytes, the modulus, into big-endian
  // order.
  EXPECT_EQ(Bytes(blob.rbegin(), blob.rbegin() + 128), big_endian);
}

TEST(SignatureTest, BadKeyTextsFailConstruction) {
  Bytes blob = Base64Decode(TestKeys().public_text);
  // Changes one byte of an otherwise good blob, so that each case built with it fails for a single
  // reason.
  auto text_with = [&](size_t at, uint8_t value) {
    Bytes changed = blob;
    changed[at] = value;
    return Base64Encode(changed);
  };
  // Setting byte 13 to 0x08 declares 0x0800 = 2048 bits, a 256-byte modulus, while the blob still
  // carries 128 bytes. Dropping the first character of the text leaves 199, which is no multiple
  // of four.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not Base64", std::string(200, '*')},
      {"Base64 length not a multiple of four", TestKeys().public_text.substr(1)},
      {"private key blob type", text_with(0, 7)},
      {"blob version", text_with(1, 3)},
      {"not an RSA algorithm", text_with(5, 0x66)},
      {"magic RSA2", text_with(11, '2')},
      {"bit length not matching the size", text_with(13, 0x08)},
      {"zero exponent",
       [&] {
         Bytes changed = blob;
         std::fill(changed.begin() + 16, changed.begin() + 20, 0);
         return Base64Encode(changed);
       }()},
      {"truncated blob", Base64Encode(std::span<const uint8_t>(blob).first(147))},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(Signature sign(c.text), CryptoError) << c.what;
  }
}

TEST(SignatureTest, Base64DecodeIsStrict) {
  EXPECT_EQ(Base64Decode("YWJj"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(Base64Decode("YWI="), (Bytes{'a', 'b'}));
  EXPECT_EQ(Base64Decode("YQ=="), (Bytes{'a'}));
  // Line breaks are skipped wherever they occur, even inside a group of four.
  EXPECT_EQ(Base64Decode("YW\nJj\r\n"), (Bytes{'a', 'b', 'c'}));
  // In order: an incomplete group, a single character (6 bits, less than a byte), data after the
  // padding, data after a padding sign inside a group, and two characters outside the standard
  // alphabet.
  for (const char* bad : {"YQ=", "Y===", "YQ==YWJj", "YW=j", "YWJ!", "YWJ-"}) {
    EXPECT_THROW(Base64Decode(bad), CryptoError) << bad;
  }
  EXPECT_EQ(Base64Encode(Bytes{'a'}), "YQ==");
  EXPECT_EQ(Base64Encode(Bytes{}), "");
}

TEST(SignatureTest, XmlKeyPairRoundTripSignsForThePublicKey) {
  const std::string xml = ExportXmlKeyPair(TestKeys().pair.get());
  // AQAB is Base64 for the bytes 1, 0, 1, the exponent 65537.
  for (const char* tag : {"<RSAKeyValue>", "<Modulus>", "<Exponent>AQAB</Exponent>", "<P>", "<Q>", "<DP>",
                          "<DQ>", "<InverseQ>", "<D>"}) {
    EXPECT_NE(xml.find(tag), std::string::npos) << tag;
  }
  RsaKey imported = ImportXmlKeyPair(xml);
  EXPECT_EQ(ExportPublicKeyText(imported.get()), TestKeys().public_text);
  // Equal public texts say nothing about the private half, so the imported key must also make a
  // signature that the original public key accepts.
  Signature sign(TestKeys().public_text);
  const Bytes payload = {9, 8, 7};
  EXPECT_EQ(sign.Verify(Seal(payload, imported.get())), payload);
}

TEST(SignatureTest, BadXmlKeyPairsFail) {
  const std::string xml = ExportXmlKeyPair(TestKeys().pair.get());
  const std::string other = ExportXmlKeyPair(TestKeys().other.get());
  // Returns the element with both of its tags; the 3 added to the tag length counts the characters
  // of "</" and ">". Searching with the brackets keeps "D" from matching "<DP>" or "<DQ>".
  auto element = [](const std::string& text, const std::string& tag) {
    const size_t start = text.find("<" + tag + ">");
    const size_t end = text.find("</" + tag + ">") + tag.size() + 3;
    return text.substr(start, end - start);
  };
  // An empty replacement removes the element altogether.
  auto replace = [&](std::string text, const std::string& tag, const std::string& with) {
    const std::string old = element(text, tag);
    text.replace(text.find(old), old.size(), with);
    return text;
  };
  // The D taken from the other key is well-formed Base64, so that case passes only if the import
  // checks that the numbers belong together.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no RSAKeyValue", "<Modulus>AQAB</Modulus>"},
      {"no modulus", replace(xml, "Modulus", "")},
      {"private part without D", replace(xml, "D", "")},
      {"D of another key", replace(xml, "D", element(other, "D"))},
      {"bad Base64", replace(xml, "P", "<P>!!!!</P>")},
      {"unclosed element", xml.substr(0, xml.find("</Exponent>"))},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ImportXmlKeyPair(c.text), CryptoError) << c.what;
  }
  // A public-only XML key imports, and cannot sign.
  RsaKey public_only = ImportXmlKeyPair("<RSAKeyValue>" + element(xml, "Modulus") + element(xml, "Exponent") +
                                        "</RSAKeyValue>");
  EXPECT_EQ(ExportPublicKeyText(public_only.get()), TestKeys().public_text);
  EXPECT_THROW(SignSha1(Bytes{1}, public_only.get()), CryptoError);
  EXPECT_THROW(ExportXmlKeyPair(public_only.get()), CryptoError);
  EXPECT_THROW(Signature::Seal(Bytes{1}, public_only.get()), CryptoError);
}

TEST(SignatureTest, OnlyA1024BitKeySeals) {
  RsaKey larger = GenerateRsaKey(2048);
  // The blob grows with the modulus: the same 20 leading bytes, then 256 instead of 128.
  EXPECT_EQ(Base64Decode(ExportPublicKeyText(larger.get())).size(), 20u + 256u);
  EXPECT_THROW(Signature::Seal(Bytes{1, 2}, larger.get()), CryptoError);
  // Its blob imports, and nothing of 128-byte signatures ever verifies under it.
  Signature sign(ExportPublicKeyText(larger.get()));
  // The envelope here is sealed with the shared 1024-bit key, so the larger key is given a
  // 128-byte signature.
  EXPECT_FALSE(sign.Verify(Seal(Bytes{1, 2})));
}

TEST(SignatureTest, ReusedHasherRecoversFromFailedChecks) {
  Signature sign(TestKeys().public_text);
  const Bytes envelope = Seal(Bytes{1, 2, 3});
  Bytes changed = envelope;
  changed[3] ^= 0x01;
  EXPECT_FALSE(sign.Verify(changed));
  // These 300 bytes split into 128 of signature and 172 of payload. A signature of all 0xFF bytes
  // is, as a number, larger than any 1024-bit modulus, so it fails differently from the flipped
  // bit above.
  EXPECT_FALSE(sign.Verify(Bytes(300, 0xFF)));
  EXPECT_EQ(sign.Verify(envelope), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace shell::omvek
