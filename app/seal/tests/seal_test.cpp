/*
 * Drives the command line in-process and checks exit codes, messages and the files left on disk.
 * Each test starts with a fresh key pair and script key that the tool itself writes into a
 * temporary directory. Results are then read back through the shell's own signature, cipher and
 * bundle classes, and in one test through the openssl command, so the tool is not only compared
 * with itself. Captured output of many runs is also searched for key material, and refused runs
 * are checked for files they must not have written or changed.
 */
#include "conch_seal/seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "conch_seal/seal_tool.h"
#include "conch_testing/small_disk.h"
#include "conch_testing/temp_dir.h"
#include "engine/io/bundle.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/xxtea.h"

namespace conch_seal {
namespace {

namespace fs = std::filesystem;
using conch_testing::ReadFile;
using conch_testing::WriteFile;
using shell::omvek::AsBytes;
using shell::omvek::AsText;

// What one run gave back, with the two streams kept apart so that a test can tell a report from an
// error message.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// Calls the tool's entry point directly instead of starting a process, so the tool sees this
// process's environment variables.
ToolRun Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunSealTool(args, out, err);
  return {code, out.str(), err.str()};
}

std::string P(const fs::path& path) {
  return path.string();
}

// Returns 0 when the command ran and succeeded. Its output is discarded, so only this result can
// be tested.
int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// A key pair and script key made with the tool itself, in a temporary directory.
class SealToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT stops the set-up on failure, and the test body is then not run; without the key files
    // the other checks would fail for the wrong reason.
    ASSERT_EQ(Tool({"keygen", "--public-out", P(dir_ / "pub"), "--private-out", P(dir_ / "pair")}).code, 0);
    ASSERT_EQ(Tool({"secret", "--out", P(dir_ / "cipher")}).code, 0);
    public_key_ = ReadFile(dir_ / "pub");
    // The tool ends each key file with a newline. It is removed here because the tests use these
    // strings as bare key texts.
    public_key_.pop_back();
    cipher_key_ = ReadFile(dir_ / "cipher");
    cipher_key_.pop_back();
  }

  // Only what sealing needs. Commands that check a signature have to name the public key file
  // themselves.
  std::vector<std::string> Keys() const {
    return {"--private-key-file", P(dir_ / "pair"), "--cipher-key-file", P(dir_ / "cipher")};
  }
  std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) const {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // No output of any command may hold a secret or a key.
  void ExpectNoSecrets(const ToolRun& run) const {
    // Reads the key pair anew from the fixture's file, so only the fixture's own keys are searched
    // for, not those a test makes later.
    const std::string pair = ReadFile(dir_ / "pair");
    // The 9 skips the tag "<Modulus>" itself, as the 3 below skips "<D>". Forty characters are
    // enough to recognise the value and would also catch a message that shows only its beginning.
    const std::string modulus = pair.substr(pair.find("<Modulus>") + 9, 40);
    const std::string d = pair.substr(pair.find("<D>") + 3, 40);
    for (const std::string& text : {run.out, run.err}) {
      EXPECT_EQ(text.find(cipher_key_), std::string::npos);
      // Starts at character 20 because a public blob opens with header fields that are alike for
      // keys of one size. Those 20 bytes end within character 27, so most of this slice is
      // modulus.
      EXPECT_EQ(text.find(public_key_.substr(20, 40)), std::string::npos);
      EXPECT_EQ(text.find(modulus), std::string::npos);
      EXPECT_EQ(text.find(d), std::string::npos);
    }
  }

  conch_testing::TempDir dir_;
  std::string public_key_;
  std::string cipher_key_;
};

TEST_F(SealToolTest, KeygenAndSecretWriteTheShellsKeyForms) {
  // A 1024-bit blob has 20 header bytes and 128 modulus bytes; Base64 turns these 148 bytes into
  // 50 groups of 4 characters.
  EXPECT_EQ(public_key_.size(), 200u);
  EXPECT_NO_THROW(shell::omvek::Signature{public_key_});
  EXPECT_EQ(cipher_key_.size(), 64u);
  EXPECT_EQ(cipher_key_.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  // Two random 64-character keys are equal with negligible chance, so a match would mean the
  // generator repeats itself.
  EXPECT_NE(GenerateCipherKey(), GenerateCipherKey());
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "pair").c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "cipher").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectNoSecrets(Tool({"keygen", "--public-out", P(dir_ / "p2"), "--private-out", P(dir_ / "k2")}));
}

TEST_F(SealToolTest, SealedScriptVerifiesAndDeciphersInTheShell) {
  WriteFile(dir_ / "main.lua", "print('hello')\n");
  const ToolRun seal =
      Tool(With({"seal-script", "--in", P(dir_ / "main.lua"), "--out", P(dir_ / "main.txt")}, Keys()));
  ASSERT_EQ(seal.code, 0) << seal.err;
  ExpectNoSecrets(seal);

  const std::string envelope = ReadFile(dir_ / "main.txt");
  shell::omvek::Signature sign(public_key_);
  // Verify hands back the payload behind the signature, still enciphered, and deciphering it must
  // give the exact script text, final newline included.
  const auto payload = sign.Verify(envelope);
  ASSERT_TRUE(payload);
  EXPECT_EQ(AsText(shell::omvek::XXTEA::Decrypt(payload, cipher_key_)), "print('hello')\n");

  const ToolRun verify = Tool({"verify", "--in", P(dir_ / "main.txt"), "--public-key-file", P(dir_ / "pub"),
                               "--cipher-key-file", P(dir_ / "cipher"), "--out", P(dir_ / "plain")});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_EQ(ReadFile(dir_ / "plain"), "print('hello')\n");
  ExpectNoSecrets(verify);

  // A valid key that did not sign the file has to give 1, the code for a failed check, and not 2,
  // the code for errors.
  ASSERT_EQ(Tool({"keygen", "--public-out", P(dir_ / "other"), "--private-out", P(dir_ / "other_pair")}).code,
            0);
  EXPECT_EQ(Tool({"verify", "--in", P(dir_ / "main.txt"), "--public-key-file", P(dir_ / "other")}).code, 1);
}

TEST_F(SealToolTest, KeysComeFromTheEnvironmentToo) {
  WriteFile(dir_ / "v.json", "{\"ver\":\"2.0\"}");
  ::setenv("CONCH_SEAL_PRIVATE_KEY", ReadFile(dir_ / "pair").c_str(), 1);
  ::setenv("CONCH_SEAL_PUBLIC_KEY", public_key_.c_str(), 1);
  const ToolRun seal = Tool({"seal-version", "--in", P(dir_ / "v.json"), "--out", P(dir_ / "version")});
  const ToolRun verify = Tool({"verify", "--in", P(dir_ / "version"), "--out", P(dir_ / "payload")});
  ::unsetenv("CONCH_SEAL_PRIVATE_KEY");
  ::unsetenv("CONCH_SEAL_PUBLIC_KEY");
  // Checked only after both variables are unset: a failing ASSERT returns at once and would
  // otherwise leave the keys set for later tests.
  ASSERT_EQ(seal.code, 0) << seal.err;
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_EQ(ReadFile(dir_ / "payload"), "{\"ver\":\"2.0\"}");
  // The signature takes 128 bytes and the text {"ver":"2.0"} has 13 characters, so signing adds
  // nothing else.
  EXPECT_EQ(ReadFile(dir_ / "version").size(), 128u + 13u);
}

TEST_F(SealToolTest, RefusesKeysOnTheCommandLineAndMissingKeys) {
  WriteFile(dir_ / "a.lua", "x = 1");
  // Each case names a part of the message it expects, so a run that fails for some other reason
  // does not pass. The two cases without a key also rely on the CONCH_SEAL_ variables being unset
  // in the test process.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"key value option",
       {"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "a.txt"), "--cipher-key", cipher_key_},
       "unknown option"},
      {"no private key",
       {"seal-version", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "v")},
       "CONCH_SEAL_PRIVATE_KEY"},
      {"no cipher key",
       {"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "a.txt"), "--private-key-file",
        P(dir_ / "pair")},
       "CONCH_SEAL_CIPHER_KEY"},
      {"public key as private",
       {"seal-version", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "v"), "--private-key-file",
        P(dir_ / "pub")},
       "RSAKeyValue"},
      {"missing input",
       With({"seal-script", "--in", P(dir_ / "none.lua"), "--out", P(dir_ / "a.txt")}, Keys()),
       "cannot read"},
      {"unknown command", {"frobnicate"}, "unknown command"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, 2) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    ExpectNoSecrets(run);
  }
  // Three of the cases above name this output, and none may leave even an empty file there.
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
}

TEST_F(SealToolTest, BundleFolderSealInspect) {
  WriteFile(dir_ / "content" / "ui" / "panel.json", "{\"w\":3}");
  // The length 5 is needed to keep the final zero byte, which a plain C string would lose. It
  // shows that byte assets pass through the bundle unchanged.
  WriteFile(dir_ / "content" / "img.png", std::string("\x89PNG\0", 5));
  ASSERT_EQ(Tool({"bundle", "--src", P(dir_ / "content"), "--out", P(dir_ / "plain.bundle")}).code, 0);
  std::string error;
  auto bundle = engine::Bundle::LoadFromMemory(ReadFile(dir_ / "plain.bundle"), error);
  ASSERT_TRUE(bundle) << error;
  // The order is the sorted one, not the order in which the files were written, and names are
  // relative with "/" between folders.
  EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"img.png", "ui/panel.json"}));
  // The kind follows from the extension: .json is on the text list, .png is not.
  EXPECT_EQ(bundle->Find("ui/panel.json")->kind, engine::AssetKind::Text);
  EXPECT_EQ(bundle->Find("img.png")->kind, engine::AssetKind::Bytes);
  EXPECT_EQ(bundle->Load("img.png"), std::string("\x89PNG\0", 5));

  // Seals the same content twice, once from the folder and once from the bundle packed above, for
  // the comparison further down.
  ASSERT_EQ(
      Tool(With({"seal-bundle", "--in", P(dir_ / "content"), "--out", P(dir_ / "sealed")}, Keys())).code, 0);
  ASSERT_EQ(
      Tool(With({"seal-bundle", "--in", P(dir_ / "plain.bundle"), "--out", P(dir_ / "sealed2")}, Keys()))
          .code,
      0);
  const ToolRun inspect = Tool({"inspect", "--in", P(dir_ / "sealed"), "--public-key-file", P(dir_ / "pub"),
                                "--cipher-key-file", P(dir_ / "cipher")});
  EXPECT_EQ(inspect.code, 0);
  EXPECT_NE(inspect.out.find("signature check: holds"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("a content bundle of 2 assets"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("ui/panel.json"), std::string::npos) << inspect.out;
  ExpectNoSecrets(inspect);
  // Both routes seal the same bundle (XXTEA is deterministic, so are PKCS #1 v1.5 signatures).
  EXPECT_EQ(ReadFile(dir_ / "sealed"), ReadFile(dir_ / "sealed2"));

  // One byte less than the signature, the largest size that still cannot be an envelope. No keys
  // are passed, so inspect must manage without them.
  WriteFile(dir_ / "short", std::string(127, 'x'));
  const ToolRun short_inspect = Tool({"inspect", "--in", P(dir_ / "short")});
  EXPECT_NE(short_inspect.out.find("not an envelope"), std::string::npos) << short_inspect.out;
}

TEST_F(SealToolTest, SealScriptsMapsModulePathsToTxt) {
  WriteFile(dir_ / "src" / "main.lua", "require 'a.b'");
  WriteFile(dir_ / "src" / "a" / "b.lua", "return 1");
  // Must be neither sealed nor counted, although it lies in the source folder; the count of 2 and
  // the missing notes.txt below check both.
  WriteFile(dir_ / "src" / "notes.md", "not a script");
  const ToolRun run =
      Tool(With({"seal-scripts", "--src", P(dir_ / "src"), "--out", P(dir_ / "lua")}, Keys()));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("sealed 2 scripts"), std::string::npos) << run.out;
  shell::omvek::Signature sign(public_key_);
  // The nested module keeps its folder, so a/b.lua is looked for as a/b.txt under the output.
  const auto payload = sign.Verify(ReadFile(dir_ / "lua" / "a" / "b.txt"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(AsText(shell::omvek::XXTEA::Decrypt(payload, cipher_key_)), "return 1");
  EXPECT_TRUE(fs::exists(dir_ / "lua" / "main.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "lua" / "notes.txt"));
}

// The envelope is plain PKCS #1: the openssl command line agrees with it in both directions.
TEST_F(SealToolTest, InteroperatesWithTheOpensslCommandLine) {
  if (Shell("openssl version") != 0) GTEST_SKIP() << "no openssl command";
  // Exports both halves from the one key pair, as each direction of the test needs one: public to
  // verify, private to sign.
  ASSERT_EQ(Tool({"pem", "--private-key-file", P(dir_ / "pair"), "--public-out", P(dir_ / "pub.pem"),
                  "--private-out", P(dir_ / "pair.pem")})
                .code,
            0);
  WriteFile(dir_ / "payload", "{\"ver\":\"1.2.3\"}");
  ASSERT_EQ(Tool({"seal-version", "--in", P(dir_ / "payload"), "--out", P(dir_ / "sealed"),
                  "--private-key-file", P(dir_ / "pair")})
                .code,
            0);
  const std::string sealed = ReadFile(dir_ / "sealed");
  // Cuts the envelope at byte 128 to get the bare signature that openssl expects in a file of its
  // own.
  WriteFile(dir_ / "sig", sealed.substr(0, 128));
  EXPECT_EQ(Shell("openssl dgst -sha1 -verify '" + P(dir_ / "pub.pem") + "' -signature '" + P(dir_ / "sig") +
                  "' '" + P(dir_ / "payload") + "'"),
            0);
  // A changed payload must fail there too, so the check above means something.
  WriteFile(dir_ / "payload2", "{\"ver\":\"1.2.4\"}");
  EXPECT_NE(Shell("openssl dgst -sha1 -verify '" + P(dir_ / "pub.pem") + "' -signature '" + P(dir_ / "sig") +
                  "' '" + P(dir_ / "payload2") + "'"),
            0);

  // The other direction: openssl signs the changed payload with the exported private key, and the
  // shell's class has to accept the result.
  ASSERT_EQ(Shell("openssl dgst -sha1 -sign '" + P(dir_ / "pair.pem") + "' -out '" + P(dir_ / "osig") +
                  "' '" + P(dir_ / "payload2") + "'"),
            0);
  // An envelope is nothing but the signature followed by the payload, so joining the two files is
  // enough to build one.
  const std::string openssl_envelope = ReadFile(dir_ / "osig") + ReadFile(dir_ / "payload2");
  shell::omvek::Signature sign(public_key_);
  const auto payload = sign.Verify(openssl_envelope);
  ASSERT_TRUE(payload);
  EXPECT_EQ(AsText(*payload), "{\"ver\":\"1.2.4\"}");
}

// Outputs that would destroy an input or a key, a key too short for the cipher, and keys given
// where an option or a file name belongs: each refused with a clear error that shows no key.
TEST_F(SealToolTest, RefusesOutputsThatDestroyAndKeysInTheWrongPlace) {
  WriteFile(dir_ / "a.lua", "x = 1");
  WriteFile(dir_ / "v.json", "{\"ver\":\"1\"}");
  // Five characters once the newline is trimmed, below the 16 that the tool asks for.
  WriteFile(dir_ / "short_key", "abcde\n");
  WriteFile(dir_ / "victim", "keep");
  // Set explicitly so that the check at the end does not depend on the umask. A key written
  // through the link could have narrowed this to 0600.
  fs::permissions(dir_ / "victim", fs::perms(0644));
  fs::create_symlink(dir_ / "victim", dir_ / "link");
  // Makes a valid envelope first, because the verify and seal-bundle cases below need a real file
  // that a wrong write could destroy.
  ASSERT_EQ(Tool(With({"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "sealed")}, Keys())).code, 0);
  const std::string sealed = ReadFile(dir_ / "sealed");
  const std::vector<std::string> private_key = {"--private-key-file", P(dir_ / "pair")};
  // Cases that pass a key in the wrong place matter twice: the message must name the mistake, and
  // the secret search in the loop must not find the key in it.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"seal-script over its input",
       With({"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "a.lua")}, Keys()), "same file"},
      {"seal-version over its input, spelled differently",
       With({"seal-version", "--in", P(dir_ / "v.json"), "--out", P(dir_ / "." / "v.json")}, private_key),
       "same file"},
      {"seal-bundle over its input",
       With({"seal-bundle", "--in", P(dir_ / "sealed"), "--out", P(dir_ / "sealed")}, Keys()), "same file"},
      {"verify writing the payload over the envelope",
       {"verify", "--in", P(dir_ / "sealed"), "--out", P(dir_ / "sealed"), "--public-key-file", P(dir_ / "pub")},
       "same file"},
      {"keygen with one path for both halves",
       {"keygen", "--public-out", P(dir_ / "both"), "--private-out", P(dir_ / "both")}, "same file"},
      {"pem with one path for both halves",
       {"pem", "--public-out", P(dir_ / "both.pem"), "--private-out", P(dir_ / "both.pem"), "--private-key-file",
        P(dir_ / "pair")},
       "same file"},
      {"keygen through a symbolic link",
       {"keygen", "--public-out", P(dir_ / "p3"), "--private-out", P(dir_ / "link")}, "symbolic link"},
      {"secret through a symbolic link", {"secret", "--out", P(dir_ / "link")}, "symbolic link"},
      {"a 5-character script key",
       {"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "weak"), "--private-key-file", P(dir_ / "pair"),
        "--cipher-key-file", P(dir_ / "short_key")},
       "at least 16"},
      {"a key as a bare argument",
       With({"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "weak"), public_key_}, Keys()),
       "not shown"},
      {"a key where its file name belongs",
       {"seal-script", "--in", P(dir_ / "a.lua"), "--out", P(dir_ / "weak"), "--private-key-file", P(dir_ / "pair"),
        "--cipher-key-file", cipher_key_},
       "--cipher-key-file cannot be read"},
      {"a public key where the private key file belongs",
       {"seal-version", "--in", P(dir_ / "v.json"), "--out", P(dir_ / "weak"), "--private-key-file", public_key_},
       "--private-key-file cannot be read"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, 2) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    ExpectNoSecrets(run);
  }
  // The refusals only count if the files survived, so every input is compared with its content
  // from before the runs.
  EXPECT_EQ(ReadFile(dir_ / "a.lua"), "x = 1");
  EXPECT_EQ(ReadFile(dir_ / "v.json"), "{\"ver\":\"1\"}");
  EXPECT_EQ(ReadFile(dir_ / "sealed"), sealed);
  // The path conflict is found before a key is written, so neither of the shared paths may exist,
  // not even with one half in it.
  EXPECT_FALSE(fs::exists(dir_ / "both"));
  EXPECT_FALSE(fs::exists(dir_ / "both.pem"));
  EXPECT_FALSE(fs::exists(dir_ / "weak"));
  EXPECT_EQ(ReadFile(dir_ / "victim"), "keep");
  EXPECT_EQ(fs::status(dir_ / "victim").permissions(), fs::perms(0644));
  // The link itself must still be there: a rename over it would have left the victim whole but put
  // a regular file in the link's place.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
}

// A seal that fails on a full disk leaves the good sealed file from before as it was.
TEST_F(SealToolTest, FullDiskKeepsTheOldSealedFile) {
  conch_testing::SmallDisk disk;
  // The small disk cannot be mounted everywhere, so the test is skipped with the reason and does
  // not fail.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  WriteFile(dir_ / "small.lua", "x = 1");
  // Large enough to need new space after the disk has been filled, so the write or the flush of
  // the temporary file fails.
  WriteFile(dir_ / "large.lua", std::string(200 * 1024, 'y'));
  const fs::path target = disk.Path() / "main.txt";
  ASSERT_EQ(Tool(With({"seal-script", "--in", P(dir_ / "small.lua"), "--out", P(target)}, Keys())).code, 0);
  // Taken before the disk is filled, to compare byte for byte after the failed run.
  const std::string good = ReadFile(target);
  ASSERT_TRUE(disk.Fill());
  const ToolRun run = Tool(With({"seal-script", "--in", P(dir_ / "large.lua"), "--out", P(target)}, Keys()));
  EXPECT_EQ(run.code, 2);
  // The system's own error text has to reach the user, which needs errno to survive the clean-up
  // after the failed write.
  EXPECT_NE(run.err.find("No space left"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(target), good);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(disk.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the filler and the old envelope remain, so the temporary file of the failed run was
  // removed as well.
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "main.txt"}));
}

TEST_F(SealToolTest, ManifestListsEachFileWithItsDigestAndRefusesNamesItCannotQuote) {
  WriteFile(dir_ / "files" / "lua" / "game.txt", "abc");
  // An empty file is listed like any other, with size 0 and the MD5 of no bytes, which begins with
  // D41D8CD9.
  WriteFile(dir_ / "files" / "a-b_c.bin", "");
  const ToolRun run =
      Tool({"manifest", "--src", P(dir_ / "files"), "--ver", "1.0.1", "--out", P(dir_ / "manifest.json")});
  ASSERT_EQ(run.code, 0) << run.err;
  // Compares the whole text, which fixes the member order, the upper-case digests, the sorted
  // paths, the default prefix and the lack of a final newline. A signature covers exact bytes, so
  // even a change of spacing gives a different envelope.
  EXPECT_EQ(ReadFile(dir_ / "manifest.json"),
            R"({"ver":"1.0.1","files":[)"
            R"({"path":"a-b_c.bin","md5":"D41D8CD98F00B204E9800998ECF8427E","size":0,)"
            R"("url":"/files/a-b_c.bin_D41D8CD98F00B204E9800998ECF8427E"},)"
            R"({"path":"lua/game.txt","md5":"900150983CD24FB0D6963F7D28E17F72","size":3,)"
            R"("url":"/files/lua/game.txt_900150983CD24FB0D6963F7D28E17F72"}]})");

  // A quote is legal in a file name here but would end the JSON string early, so the manifest has
  // to refuse it.
  WriteFile(dir_ / "bad" / "a\"b.txt", "x");
  WriteFile(dir_ / "good" / "x.txt", "x");
  // Each of the three texts that go into the JSON, path, version and prefix, gets a case with a
  // quote in it.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"manifest", "--src", P(dir_ / "bad"), "--ver", "1", "--out", P(dir_ / "m")}, "cannot list"},
      {{"manifest", "--src", P(dir_ / "good"), "--ver", "1\",\"x", "--out", P(dir_ / "m")}, "digits and dots"},
      {{"manifest", "--src", P(dir_ / "good"), "--ver", "1", "--url-prefix", "http://x/\"", "--out", P(dir_ / "m")},
       "URL prefix"},
  };
  for (const auto& c : cases) {
    const ToolRun bad = Tool(c.args);
    EXPECT_EQ(bad.code, 2) << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  // The manifest is built completely before the target is opened, so a refused run must not create
  // the file.
  EXPECT_FALSE(fs::exists(dir_ / "m"));
}

}  // namespace
}  // namespace conch_seal
