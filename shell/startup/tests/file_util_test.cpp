/*
 * Checks FileUtil's MD5 digests, directory and file operations, byte conversion and string
 * ciphers. Tests that touch files build their input in a temporary directory, or on a small disk
 * for the full-disk case, call FileUtil and then inspect what is left on disk. Expected digests
 * and cipher texts are fixed strings or come from a separate OpenSSL call. Failures are reported
 * differently by helper: MD5File and the ciphers throw, while WriteFile returns false and logs.
 */
#include "shell/startup/file_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <openssl/evp.h>

#include "conch_testing/temp_dir.h"
#include "engine/core/log.h"
#include "shell/script_host/file_decrypt.h"
#include "conch_testing/small_disk.h"

namespace shell::omvek {
namespace {

namespace fs = std::filesystem;
using conch_testing::TempDir;

// Hashes the whole input in a single EVP call, as a reference for the chunked file digest. The hex
// must be upper case with two digits per byte, since results are compared as strings: byte 10
// becomes "0A".
std::string OneShotMd5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", digest[i]);
    hex += buf;
  }
  return hex;
}

TEST(FileUtilDigest, KnownTexts) {
  EXPECT_EQ(FileUtil::GetStringMd5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(FileUtil::GetStringMd5(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(FileUtilDigest, FileDigestInChunksMatchesOneShot) {
  TempDir dir;
  // Sizes around the read chunk, so partial and exact final chunks are both hit.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300001}}) {
    std::string data(size, '\0');
    // The bytes run 7, 138, 13 and so on, so a dropped byte changes the digest, which an all-zero
    // file would show only through its length.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    conch_testing::WriteFile(dir / "f.bin", data);
    EXPECT_EQ(FileUtil::MD5File((dir / "f.bin").string()), OneShotMd5(data)) << "size " << size;
  }
}

TEST(FileUtilDigest, ReusedHasherForgetsEarlierInput) {
  TempDir dir;
  conch_testing::WriteFile(dir / "a", "abc");
  MD5Hasher hasher;
  // Leaves four bytes in the hasher without finishing it. The digest of "abc" comes out right only
  // if MD5File discards them before reading.
  hasher.Update("junk", 4);
  EXPECT_EQ(FileUtil::MD5File((dir / "a").string(), &hasher), "900150983CD24FB0D6963F7D28E17F72");
  hasher.Update("junk", 4);
  EXPECT_EQ(FileUtil::MD5(FileUtil::GetBytes("abc"), &hasher), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(FileUtilDigest, UnreadableFileRaisesWithPrefix) {
  TempDir dir;
  // On Linux a directory can be opened for reading but not read, so the two paths can fail at
  // different steps yet must give the same message prefix.
  for (const fs::path& path : {dir / "missing", dir.Path()}) {
    try {
      FileUtil::MD5File(path.string());
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that leaves the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("MD5File() fail,error:", 0), 0u) << e.what();
    }
  }
}

// Files whose names start with "." or "~" are left out, while a directory such as .git is still
// entered. The old to/a.txt is there to show that a copy overwrites.
TEST(FileUtilDirs, CopyDirSkipsHiddenFilesButNotDirectories) {
  TempDir dir;
  conch_testing::WriteFile(dir / "from/.hidden", "h");
  conch_testing::WriteFile(dir / "from/~temp", "t");
  conch_testing::WriteFile(dir / "from/a.txt", "new");
  conch_testing::WriteFile(dir / "from/.git/config", "c");
  conch_testing::WriteFile(dir / "from/.git/.keep", "k");
  conch_testing::WriteFile(dir / "to/a.txt", "old");
  FileUtil::CopyDir((dir / "from").string(), (dir / "to").string());
  EXPECT_EQ(conch_testing::ReadFile(dir / "to/a.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / "to/.hidden"));
  EXPECT_FALSE(fs::exists(dir / "to/~temp"));
  EXPECT_EQ(conch_testing::ReadFile(dir / "to/.git/config"), "c");
  EXPECT_FALSE(fs::exists(dir / "to/.git/.keep"));  // the name rule applies inside too

  // A missing source is not an error, and the destination must not be created for it.
  FileUtil::CopyDir((dir / "absent").string(), (dir / "to2").string());
  EXPECT_FALSE(fs::exists(dir / "to2"));
}

TEST(FileUtilDirs, CreateAndDelete) {
  TempDir dir;
  auto deep = dir / "a/b/c";
  FileUtil::CreateDir(deep.string(), false);
  EXPECT_TRUE(fs::is_directory(deep));

  conch_testing::WriteFile(deep / "x", "x");
  // With true, a directory that already exists is emptied; the file x written just before proves
  // it.
  FileUtil::CreateDir(deep.string(), true);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(fs::is_empty(deep));

  // Deleting a path that does not exist must pass quietly, as an exception here would fail the
  // test.
  FileUtil::DeleteDir((dir / "nothing").string());
  FileUtil::DeleteDir((dir / "a").string());
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(FileUtilDirs, DeleteDirRemovesLinksNotTheirTargets) {
  TempDir dir;
  conch_testing::WriteFile(dir / "outside/keep.txt", "k");
  conch_testing::WriteFile(dir / "doomed/f", "f");
  // A recursive delete that followed this link would take keep.txt with it, though that file lies
  // outside the deleted tree.
  fs::create_directory_symlink(dir / "outside", dir / "doomed/link");
  FileUtil::DeleteDir((dir / "doomed").string());
  EXPECT_FALSE(fs::exists(dir / "doomed"));
  EXPECT_EQ(conch_testing::ReadFile(dir / "outside/keep.txt"), "k");
}

TEST(FileUtilFiles, ReadWriteExists) {
  TempDir dir;
  auto file = (dir / "sub/dir/f.bin").string();
  EXPECT_FALSE(FileUtil::ReadFile(file));
  EXPECT_FALSE(FileUtil::Exists(file));
  // Neither sub nor sub/dir exists yet, so WriteFile has to create both. The values 0 and 255 show
  // that content is handled as raw bytes, not text.
  FileUtil::WriteFile(file, {1, 2, 3, 0, 255});
  EXPECT_TRUE(FileUtil::Exists(file));
  EXPECT_EQ(FileUtil::ReadFile(file), (Bytes{1, 2, 3, 0, 255}));
  // One byte over five: writing in place without truncation would leave 9, 2, 3, 0, 255.
  FileUtil::WriteFile(file, {9});
  EXPECT_EQ(FileUtil::ReadFile(file), (Bytes{9}));
  EXPECT_FALSE(FileUtil::Exists((dir / "sub").string()));  // a directory is not a file
}

// Directory iteration has no defined order, so names are sorted to make exact comparison possible.
// An exact list also exposes a leftover temporary file whatever its name is.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileUtilFiles, WriteLeavesNoTemporaryFileBehind) {
  TempDir dir;
  const std::string file = (dir / "update_data").string();
  for (const std::string text : {"first", "", "second, longer than the first"}) {
    ASSERT_TRUE(FileUtil::WriteFile(file, FileUtil::GetBytes(text)));
    EXPECT_EQ(conch_testing::ReadFile(file), text);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"update_data"});
  }
}

// A full disk at the moment a file is replaced: the write reports failure, the old file stays as
// it was (not truncated), and no temporary file is left to fill the disk further.
TEST(FileUtilFullDisk, FailedWritesLeaveTheOldFileWhole) {
  conch_testing::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const fs::path update = disk.Path() / "update";
  const std::string old_marker = R"({"app_version":"1.0"})";
  ASSERT_TRUE(FileUtil::WriteFile((update / "update_data").string(), FileUtil::GetBytes(old_marker)));
  ASSERT_TRUE(FileUtil::WriteFile((update / "version").string(), Bytes(300, 7)));
  // The copy source has to be written before Fill, while there is still room for it.
  conch_testing::WriteFile(disk.Path() / "src/version", std::string(9000, 'n'));
  ASSERT_TRUE(disk.Fill());

  // The old marker is 21 bytes long, so the first two cases would fit in the space it already
  // occupies. They fail only because new content needs space of its own before it replaces the old
  // file.
  const struct {
    const char* what;
    const char* name;
    size_t size;
  } cases[] = {
      {"marker, a few bytes", "update_data", 21},
      {"marker, one byte", "update_data", 1},
      {"version file, several pages", "version", 100 * 1024},
      {"a file that was not there", "new_file", 10},
  };
  for (const auto& c : cases) {
    const fs::path target = update / c.name;
    const bool existed = fs::exists(target);
    const std::string before = existed ? conch_testing::ReadFile(target) : "";
    // A fresh capture for each case, so a name found in the log comes from this write and not from
    // an earlier one.
    engine::ScopedLogCapture log;
    EXPECT_FALSE(FileUtil::WriteFile(target.string(), Bytes(c.size, 'x'))) << c.what;
    EXPECT_TRUE(log.Sink().Contains(c.name)) << c.what;
    EXPECT_EQ(fs::exists(target), existed) << c.what;
    if (existed) {
      EXPECT_EQ(conch_testing::ReadFile(target), before) << c.what;
    }
    EXPECT_EQ(Names(update), (std::vector<std::string>{"update_data", "version"})) << c.what;
  }

  // A copy onto the full disk fails the same way.
  EXPECT_ANY_THROW(FileUtil::CopyDir((disk.Path() / "src").string(), update.string()));
  EXPECT_EQ(conch_testing::ReadFile(update / "version"), std::string(300, 7));
  EXPECT_EQ(Names(update), (std::vector<std::string>{"update_data", "version"}));
}

TEST(FileUtilFiles, FailedWriteIsLoggedNotRaised) {
  TempDir dir;
  conch_testing::WriteFile(dir / "plain", "x");
  engine::ScopedLogCapture log;
  // "plain" is a regular file, so no directory can be made beneath it and the write fails before
  // there is a file to open.
  FileUtil::WriteFile((dir / "plain/below/f").string(), {1});
  EXPECT_TRUE(log.Sink().Contains("plain/below/f"));
  EXPECT_EQ(log.Sink().Entries().at(0).level, engine::LogLevel::Error);
}

TEST(FileUtilText, Utf8BytesPassUnchanged) {
  // Seven characters in ten bytes: é takes two and the last character three, so a conversion that
  // counted characters would give the wrong size.
  std::string text = "h\xC3\xA9llo \xE4\xB8\xAD";
  EXPECT_EQ(FileUtil::GetBytes(text).size(), text.size());
  EXPECT_EQ(FileUtil::GetString(FileUtil::GetBytes(text)), text);
}

// Key lengths of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256. Padding is added even to
// empty text, which therefore still encrypts to one 16-byte block, or 24 base64 characters.
TEST(FileUtilCipher, KnownVectorsAndRoundTrip) {
  // Cipher texts from `openssl enc -aes-*-ecb -nosalt | base64`.
  struct Case {
    std::string plain, key, cipher;
  } cases[] = {
      {"hello, world", "0123456789abcdef", "M81hCx4qUfD38DtyQOUVaA=="},
      {"", "0123456789abcdef01234567", "DGdTta4MJQgKttDjLjGNMg=="},
      {"hello, world", "0123456789abcdef0123456789abcdef", "AfIRnLgOnpre5PhrCsYKbw=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileUtil::RiEncrypt(c.plain, c.key), c.cipher) << c.key.size();
    EXPECT_EQ(FileUtil::RiDecrypt(c.cipher, c.key), c.plain) << c.key.size();
  }
  // These 29 bytes cross a block boundary, so the round trip covers two blocks and a multi-byte
  // character.
  std::string text = "sixteen byte blk and more \xE4\xB8\xAD";
  auto once = FileUtil::RiEncrypt(text, "0123456789abcdef");
  EXPECT_EQ(FileUtil::RiEncrypt(text, "0123456789abcdef"), once);  // ECB: no salt, no IV
  EXPECT_EQ(FileUtil::RiDecrypt(once, "0123456789abcdef"), text);
}

TEST(FileUtilCipher, BadInputRaises) {
  const std::string key = "0123456789abcdef";
  EXPECT_THROW(FileUtil::RiEncrypt("x", "short"), CryptoError);
  EXPECT_THROW(FileUtil::RiDecrypt("M81hCx4qUfD38DtyQOUVaA==", "short"), CryptoError);
  EXPECT_THROW(FileUtil::RiDecrypt("not base64!", key), CryptoError);
  // Sixteen base64 characters decode to 12 bytes, short of the 16-byte block.
  EXPECT_THROW(FileUtil::RiDecrypt("M81hCx4qUfD38Dty", key), CryptoError);   // not a whole block
  // ECB carries no check of the key, so a wrong one shows up only as bad padding after decryption.
  // Fixed inputs keep that outcome the same on every run.
  EXPECT_THROW(FileUtil::RiDecrypt("M81hCx4qUfD38DtyQOUVaA==", "fedcba9876543210"), CryptoError);
}

TEST(FileUtilCipher, LongXXTEAForwardsToTheTextCipher) {
  const std::string key = "a key text for the long-word cipher";
  auto hex = FileUtil::LongXXTEAEncrypt("hello", key);
  EXPECT_EQ(hex, FileDecrypt::Encrypt("hello", key));
  EXPECT_EQ(FileUtil::LongXXTEADecrypt(hex, key), "hello");
  EXPECT_EQ(FileUtil::XXTEA_KEY, FileDecrypt::XXTEA_KEY);
}

}  // namespace
}  // namespace shell::omvek
