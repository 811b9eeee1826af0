#pragma once
// Sealing content for the shell: key pairs in the shell's two text forms, script key texts, signed
// envelopes (scripts and bundles: XXTEA then signature; version files: signature only) and content
// bundles packed from a folder. Every function throws shell::omvek::CryptoError or std::runtime_error
// with a message on failure. Secrets are only ever passed as values, never printed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/script_host/crypto_types.h"
#include "shell/script_host/rsa_key.h"

namespace conch_seal {

using shell::omvek::Bytes;

struct KeyPairTexts {
  std::string public_key;  // Base64 PUBLICKEYBLOB (200 characters at 1024 bits)
  std::string key_pair;    // XML RSAKeyValue with the private part
};

KeyPairTexts GenerateKeyPair(int bits = 1024);

// `length` random characters from [A-Za-z0-9], drawn without bias from the system's CSPRNG.
std::string GenerateCipherKey(size_t length = 64);

// The form of a script file or content bundle: signature over XXTEA(plain, cipher_key).
Bytes SealScript(std::span<const uint8_t> plain, std::string_view cipher_key, EVP_PKEY* key_pair);
// The form of a version file: signature over the bytes as they are.
Bytes SealVersion(std::span<const uint8_t> payload, EVP_PKEY* key_pair);

// Packs every regular file below `dir` into a content bundle, named by its path relative to `dir`
// with "/" separators, in sorted order. Files with a text extension (.txt .lua .json .xml .csv .md
// .html .yaml .yml .ini) become text assets, all others byte assets.
std::string PackFolder(const std::filesystem::path& dir);

// Seals every <src>/<path>.lua into <out>/<path>.txt; returns how many. Stale outputs are kept.
size_t SealScriptFolder(const std::filesystem::path& src, const std::filesystem::path& out,
                        std::string_view cipher_key, EVP_PKEY* key_pair);

// The content manifest of the files below `dir`, as JSON text:
//   {"ver":"<ver>","files":[{"path":"lua/a.txt","md5":"<32 upper-case hex>","size":n,
//                            "url":"<url_prefix>lua/a.txt_<md5>"}, ...]}
// in sorted path order. Sealed like a version file, it tells an updater which bytes belong under
// which path in that release. Paths may hold only letters, digits and "._-/"; `ver` only digits
// and dots; anything else is refused.
std::string ContentManifest(const std::filesystem::path& dir, std::string_view ver, std::string_view url_prefix);

// Whole-file I/O with errors that name the file. A write goes to a temporary file beside the target
// and is renamed over it once flushed, so a failed write leaves the old file whole. A private file
// is mode 0600 from its creation on (keys, script key texts). A target that is a symbolic link is
// refused, never followed.
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, bool private_file = false);

// Whether two paths name one file (the same inode when both exist, else the same normal path).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What an envelope holds, for `verify` and `inspect`.
struct Inspection {
  size_t size = 0;
  bool long_enough = false;      // at least the 128-byte signature
  std::optional<bool> verified;  // set when a public key was given
  size_t payload_size = 0;
  std::optional<Bytes> deciphered;         // set when a cipher key was given and deciphering worked
  std::string decipher_error;              // why deciphering failed, when it did
  std::vector<std::string> bundle_assets;  // set when the deciphered payload is a content bundle
  bool is_bundle = false;
};

Inspection Inspect(std::span<const uint8_t> envelope, const std::optional<std::string>& public_key,
                   const std::optional<std::string>& cipher_key);

}  // namespace conch_seal
