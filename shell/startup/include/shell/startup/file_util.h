#pragma once
// File, digest and text cipher helpers for the update check, the downloader and the scripts.
// Stateless: every function is static and may be called from any thread.
//
// Texts are UTF-8 held in std::string; byte arrays are Bytes. Digests are 32 upper-case
// hexadecimal digits (two per byte, in byte order).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/script_host/crypto_types.h"

namespace shell::omvek {

// A reusable MD5 hasher. Not shared between threads.
class MD5Hasher {
 public:
  MD5Hasher();
  ~MD5Hasher();
  MD5Hasher(const MD5Hasher&) = delete;
  MD5Hasher& operator=(const MD5Hasher&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything since construction or the last Final; starts over afterwards.
  std::string Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class FileUtil {
 public:
  // The script key text (a build setting), the same as FileDecrypt::XXTEA_KEY; for the scripts.
  static const std::string XXTEA_KEY;

  // Deletes the directory with everything under it; nothing when it does not exist. Symbolic links
  // are removed, never followed. Raises std::filesystem::filesystem_error on failure.
  static void DeleteDir(const std::string& str);
  // With `clean`, DeleteDir first; then creates the directory and every missing ancestor.
  static void CreateDir(const std::string& str, bool clean);
  // Copies the files of `from` into `to` (replacing files there, each only once its copy is whole),
  // skipping names that begin with "." or "~", and every subdirectory recursively whatever its name.
  // Nothing when `from` is absent. Raises std::filesystem::filesystem_error or std::system_error.
  static void CopyDir(const std::string& from, const std::string& to);

  // Digest of a file, read in fixed-size chunks (memory does not grow with the file). Raises
  // std::runtime_error "MD5File() fail,error:<cause>" when the file cannot be read.
  static std::string MD5File(const std::string& fileName, MD5Hasher* md5 = nullptr);
  // Digest of the bytes with the given hasher (its earlier input is discarded), or a new one.
  static std::string MD5(const Bytes& bytes, MD5Hasher* md5 = nullptr);
  static std::string GetStringMd5(const std::string& str);

  // The whole file, or nothing when it does not exist. Raises std::runtime_error when it exists
  // but cannot be read.
  static std::optional<Bytes> ReadFile(const std::string& file);
  // Creates the parent directory and writes `data` as the whole file: into a temporary file beside
  // it, flushed, then renamed over it, so a failed write (a full disk) leaves the old file whole.
  // Failures are logged as errors and never raised; returns whether the file now holds `data`.
  static bool WriteFile(const std::string& file, const Bytes& data);
  static bool Exists(const std::string& file);

  static Bytes GetBytes(const std::string& str);
  static std::string GetString(const Bytes& bytes);

  // AES (128-bit blocks) in ECB mode with PKCS#7 padding; the key is the UTF-8 bytes of `ri_key`
  // (16, 24 or 32 bytes). RiEncrypt returns standard padded base64 of the cipher bytes. Both raise
  // CryptoError for a bad key size, bad base64 or bad padding.
  static std::string RiEncrypt(const std::string& toE, const std::string& ri_key);
  static std::string RiDecrypt(const std::string& toD, const std::string& ri_key);

  // FileDecrypt::Encrypt / FileDecrypt::Decrypt with the caller's key text.
  static std::string LongXXTEAEncrypt(const std::string& _source, const std::string& _xxxteaKey);
  static std::string LongXXTEADecrypt(const std::string& _source, const std::string& _xxxteaKey);
};

}  // namespace shell::omvek
