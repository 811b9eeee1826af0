/*
 * Checks that Util verifies with the key of its last successful Init, and that the keys built into
 * the settings can be loaded. The verifier is static state shared by the whole process, so the
 * first test resets it before and after its own work.
 */
#include "shell/script_host/util.h"

#include <gtest/gtest.h>

#include "conch/settings.h"

namespace shell {
namespace {

using omvek::Bytes;

Bytes Seal(const Bytes& payload, EVP_PKEY* key) {
  return omvek::Signature::Seal(payload, key);
}

TEST(UtilTest, VerifierIsReplacedByInitAndKeptOnABadKey) {
  Util::sign.reset();
  omvek::RsaKey first = omvek::GenerateRsaKey(1024);
  omvek::RsaKey second = omvek::GenerateRsaKey(1024);
  const Bytes payload = {'{', '"', 'v', 'e', 'r', '"', '}'};
  EXPECT_FALSE(Util::VerifyRsa(Seal(payload, first.get()))) << "nothing verifies before Init";

  Util::Init(omvek::ExportPublicKeyText(first.get()));
  EXPECT_EQ(Util::VerifyRsa(Seal(payload, first.get())), payload);
  // The payload is the same and only the signing key differs, so a refusal here can come only from
  // the key.
  EXPECT_FALSE(Util::VerifyRsa(Seal(payload, second.get())));

  Util::Init(omvek::ExportPublicKeyText(second.get()));
  EXPECT_FALSE(Util::VerifyRsa(Seal(payload, first.get())));
  EXPECT_EQ(Util::VerifyRsa(Seal(payload, second.get())), payload);

  // Init builds the new verifier before it assigns it, so a throwing constructor leaves the second
  // key in place.
  EXPECT_THROW(Util::Init("not a key"), omvek::CryptoError);
  EXPECT_EQ(Util::VerifyRsa(Seal(payload, second.get())), payload);
  Util::sign.reset();
}

TEST(UtilTest, BuildSettingsHoldUsableKeys) {
  EXPECT_EQ(conch::settings::config_public_key.size(), 200u);
  EXPECT_NO_THROW(omvek::Signature{conch::settings::config_public_key});
  EXPECT_NO_THROW(omvek::Signature{conch::settings::script_public_key});
  EXPECT_NE(conch::settings::config_public_key, conch::settings::script_public_key);
  EXPECT_EQ(conch::settings::script_cipher_key.size(), 64u);
}

}  // namespace
}  // namespace shell
