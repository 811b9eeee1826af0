/*
 * Turns plain files into signed envelopes, content bundles and manifests, and takes envelopes
 * apart again. The folder operations start from one sorted file list, so equal trees give the same
 * order of entries. Scripts are enciphered first and then take the same signing path as version
 * files, so a reader can check the signature before deciphering. Nothing is kept between calls; a
 * failure leaves as an exception, except that inspection records a failed deciphering in its
 * result.
 */
#include "conch_seal/seal.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/io/bundle.h"
#include "shell/script_host/signature.h"
#include "shell/script_host/xxtea.h"

namespace conch_seal {

namespace fs = std::filesystem;
using shell::omvek::CryptoError;

namespace {

// Judges by the last extension alone, never by content: "A.TXT" is lowered to ".txt" and matches,
// while "a.txt.gz" gives ".gz" and "README" gives an empty extension, so both become byte assets.
bool IsTextName(const fs::path& path) {
  static const char* const kText[] = {".txt", ".lua",  ".json", ".xml", ".csv",
                                      ".md",  ".html", ".yaml", ".yml", ".ini"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(std::begin(kText), std::end(kText), ext) != std::end(kText);
}

// The list is complete before a caller writes anything, so outputs placed below the same folder do
// not join the run. Paths compare element by element: "a/b" sorts before "a-b", although '-' comes
// before '/' in ASCII.
std::vector<fs::path> RegularFilesBelow(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw std::runtime_error(dir.string() + " is not a directory");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const fs::path& path, std::string_view bytes, bool private_file) {
  // With an error code passed in, a target that does not exist yet is no error in the checks
  // below.
  std::error_code ec;
  // Writing through a link would replace (and, for a key, narrow the mode of) whatever it points at.
  if (fs::is_symlink(fs::symlink_status(path, ec)))
    throw std::runtime_error("refusing to write " + path.string() + ": it is a symbolic link");
  if (fs::is_directory(path, ec)) throw std::runtime_error("cannot write " + path.string() + ": it is a directory");
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // The old file stays whole until the new one is complete on disk (a full disk must not destroy a
  // good sealed file). A private file's temporary copy is 0600 from its creation on.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The temporary file sits in the target's own directory because rename works only within one
  // file system.
  fs::path temporary;
  int fd = -1;
  // O_EXCL fails on an existing name, so a leftover is never reused and the next number is tried:
  // .main.txt.tmp<pid>_0, then _1. Any other error ends the loop at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = dir / ("." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(attempt));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  // Saves errno first, since close and unlink may change it, then removes the temporary file and
  // throws; code after a call to it does not run.
  auto fail = [&](const char* what) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write");
    // A write may take only part of the data; the next one continues from this offset.
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) fail("cannot flush");
  const int closing = fd;
  // Cleared before closing, so that a failed close does not make fail() close the same number
  // again.
  fd = -1;
  if (::close(closing) != 0) fail("cannot write");
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace");
}

// Links count as the file they lead to. When either path is missing, the texts are compared after
// resolving what exists, so "x/./new" and "x/new" are the same.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

KeyPairTexts GenerateKeyPair(int bits) {
  shell::omvek::RsaKey key = shell::omvek::GenerateRsaKey(bits);
  return KeyPairTexts{shell::omvek::ExportPublicKeyText(key.get()),
                      shell::omvek::ExportXmlKeyPair(key.get())};
}

// Bytes map by remainder: 0 gives 'A', 61 gives '9', 62 gives 'A' again and 247 gives '9'. Dropped
// bytes are made up for by drawing another pool.
std::string GenerateCipherKey(size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // 62 * 4 = 248: bytes from 248 up are dropped so every character is equally likely.
  constexpr unsigned kLimit = 248;
  std::string key;
  key.reserve(length);
  uint8_t pool[64];
  while (key.size() < length) {
    if (RAND_bytes(pool, sizeof pool) != 1) throw CryptoError("no random bytes available");
    for (uint8_t b : pool) {
      if (b < kLimit && key.size() < length) key.push_back(kAlphabet[b % kAlphabet.size()]);
    }
  }
  return key;
}

// The signature covers the ciphertext, not the plain script, so it can be checked without the
// cipher key.
Bytes SealScript(std::span<const uint8_t> plain, std::string_view cipher_key, EVP_PKEY* key_pair) {
  return SealVersion(shell::omvek::XXTEA::Encrypt(plain, cipher_key), key_pair);
}

Bytes SealVersion(std::span<const uint8_t> payload, EVP_PKEY* key_pair) {
  return shell::omvek::Signature::Seal(payload, key_pair);
}

std::string PackFolder(const fs::path& dir) {
  engine::BundleWriter writer;
  for (const fs::path& file : RegularFilesBelow(dir)) {
    const std::string name = fs::relative(file, dir).generic_string();
    const std::string data = ReadWholeFile(file);
    // One refused asset stops the whole pack, so no partial bundle is returned.
    if (!writer.Add(name, IsTextName(file) ? engine::AssetKind::Text : engine::AssetKind::Bytes, data)) {
      throw std::runtime_error("cannot add " + name + " to the bundle");
    }
  }
  return writer.Write();
}

std::string ContentManifest(const fs::path& dir, std::string_view ver, std::string_view url_prefix) {
  // Empty text fails too. The check stands in for JSON escaping: the texts are pasted between
  // quotes below, so a quote or backslash must not get through.
  auto only = [](std::string_view text, std::string_view extra) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
      return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
    });
  };
  if (!only(ver, ".")) throw std::runtime_error("a manifest version must be digits and dots");
  if (!only(url_prefix, "._-/")) throw std::runtime_error("a manifest URL prefix may hold only letters, digits and ._-/");
  std::string json = "{\"ver\":\"" + std::string(ver) + "\",\"files\":[";
  bool first = true;
  for (const fs::path& file : RegularFilesBelow(dir)) {
    const std::string path = fs::relative(file, dir).generic_string();
    if (!only(path, "._-/")) throw std::runtime_error("cannot list " + path + " in a manifest: use letters, digits and ._-/");
    const std::string bytes = ReadWholeFile(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
      throw CryptoError("MD5 is not available");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string md5;
    // High half first: byte 0xD4 becomes "D4", and the 16 digest bytes become 32 characters.
    for (unsigned i = 0; i < length; ++i) {
      md5 += kHex[digest[i] >> 4];
      md5 += kHex[digest[i] & 15];
    }
    json += std::string(first ? "" : ",") + "{\"path\":\"" + path + "\",\"md5\":\"" + md5 +
            "\",\"size\":" + std::to_string(bytes.size()) + ",\"url\":\"" + std::string(url_prefix) + path +
            "_" + md5 + "\"}";
    first = false;
  }
  return json + "]}";
}

size_t SealScriptFolder(const fs::path& src, const fs::path& out, std::string_view cipher_key,
                        EVP_PKEY* key_pair) {
  size_t count = 0;
  for (const fs::path& file : RegularFilesBelow(src)) {
    if (file.extension() != ".lua") continue;
    fs::path target = out / fs::relative(file, src);
    // Only the extension changes, so a/b.lua below the source becomes a/b.txt below the output.
    target.replace_extension(".txt");
    WriteWholeFile(target, shell::omvek::AsText(
                               SealScript(shell::omvek::AsBytes(ReadWholeFile(file)), cipher_key, key_pair)));
    ++count;
  }
  return count;
}

Inspection Inspect(std::span<const uint8_t> envelope, const std::optional<std::string>& public_key,
                   const std::optional<std::string>& cipher_key) {
  Inspection result;
  result.size = envelope.size();
  result.long_enough = envelope.size() >= shell::omvek::Signature::kSignatureSize;
  // The signature comes first: an envelope of 141 bytes holds 128 of signature and 13 of payload.
  result.payload_size = result.long_enough ? envelope.size() - shell::omvek::Signature::kSignatureSize : 0;
  if (public_key) {
    shell::omvek::Signature signature(*public_key);
    result.verified = signature.Verify(envelope).has_value();
  }
  // Deciphering does not depend on the signature check, so a payload can be looked at even when
  // the signature fails or no public key was given.
  if (cipher_key && result.long_enough) {
    try {
      result.deciphered = shell::omvek::XXTEA::Decrypt(
          envelope.subspan(shell::omvek::Signature::kSignatureSize), *cipher_key);
      std::string error;
      // A payload that does not load as a bundle is no failure; is_bundle stays false and the load
      // error is dropped.
      auto bundle = engine::Bundle::LoadFromMemory(*result.deciphered, error);
      if (bundle) {
        result.is_bundle = true;
        result.bundle_assets = bundle->AssetNames();
      }
    } catch (const CryptoError& e) {
      result.decipher_error = e.what();
    }
  }
  return result;
}

}  // namespace conch_seal
