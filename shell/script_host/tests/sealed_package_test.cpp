// The build seals tests/seal_fixture with the settings' private keys (conch_seal_package); the shell
// must open it with the public keys and script key compiled into conch/settings.h.

#include <gtest/gtest.h>

#include "conch/settings.h"
#include "conch_testing/temp_dir.h"
#include "engine/io/bundle.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/util.h"
#include "shell/script_host/xxtea.h"

namespace shell {
namespace {

// Set by the build: the sealed output and the plain files it came from, so each test opens the
// first and compares with the second.
const std::filesystem::path kSealed = CONCH_SEAL_FIXTURE_DIR;
const std::filesystem::path kSource = CONCH_SEAL_FIXTURE_SRC;

TEST(SealedPackageTest, ScriptsOpenWithTheBuildSettings) {
  omvek::Signature sign(conch::settings::script_public_key);
  // One module sits at the top and one two folders down: a/b/c is read from lua/a/b/c.txt and must
  // match a/b/c.lua.
  for (const char* module : {"main", "a/b/c"}) {
    const std::string envelope = conch_testing::ReadFile(kSealed / "lua" / (std::string(module) + ".txt"));
    const auto payload = sign.Verify(envelope);
    ASSERT_TRUE(payload) << module;
    // The signature covers the encrypted bytes, so Verify comes first and its payload is what gets
    // decrypted.
    const omvek::Bytes source = omvek::XXTEA::Decrypt(payload, conch::settings::script_cipher_key);
    EXPECT_EQ(omvek::AsText(source), conch_testing::ReadFile(kSource / (std::string(module) + ".lua")))
        << module;
  }
  // Scripts are sealed under a .txt name, so version.json would turn up as version.txt if it were
  // taken for one.
  EXPECT_FALSE(std::filesystem::exists(kSealed / "lua" / "version.txt")) << "only .lua files are scripts";
}

TEST(SealedPackageTest, VersionFileIsSignedWithTheConfigKey) {
  const std::string envelope = conch_testing::ReadFile(kSealed / "version");
  Util::Init(conch::settings::config_public_key);
  const auto payload = Util::VerifyRsa(envelope);
  ASSERT_TRUE(payload);
  // Compared without decrypting: the version file is signed but, unlike the scripts, not
  // encrypted.
  EXPECT_EQ(omvek::AsText(*payload), conch_testing::ReadFile(kSource / "version.json"));
  // The script key pair does not vouch for version files.
  omvek::Signature script_sign(conch::settings::script_public_key);
  EXPECT_FALSE(script_sign.Verify(envelope));
  // Util::sign is static, so the key set above would otherwise stay in force for later tests in
  // the process.
  Util::sign.reset();
}

TEST(SealedPackageTest, BundleOpensWithTheBuildSettings) {
  omvek::Signature sign(conch::settings::script_public_key);
  const auto payload = sign.Verify(conch_testing::ReadFile(kSealed / "fixture.bundle"));
  ASSERT_TRUE(payload);
  std::string error;
  auto bundle = engine::Bundle::LoadFromMemory(
      omvek::XXTEA::Decrypt(payload, conch::settings::script_cipher_key), error);
  ASSERT_TRUE(bundle) << error;
  // The list is exact, so a missing or additional asset fails as well.
  EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"a/b/c.lua", "main.lua", "version.json"}));
  EXPECT_EQ(bundle->Load("version.json"), conch_testing::ReadFile(kSource / "version.json"));
}

}  // namespace
}  // namespace shell
