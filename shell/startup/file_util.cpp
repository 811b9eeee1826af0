/*
 * Provides the file and byte helpers used at startup: MD5 digests, AES and XXTEA text encryption,
 * directory handling, and whole-file reads and writes. Copies and writes go through
 * FileReplacement, so a target changes only at Commit. The digest functions share one pattern:
 * they take the caller's MD5Hasher or a local one, clear it, feed it and finish it. Failures
 * mostly surface as exceptions, but WriteFile logs them and returns false, and Exists reports
 * false.
 */
#include "shell/startup/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "file_replacement.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/rsa_key.h"

namespace fs = std::filesystem;

namespace shell::omvek {
namespace {

constexpr size_t kChunk = 64 * 1024;

// Writes two upper-case digits per byte, high half first, so 0x3F becomes "3F". The case matters:
// DownloadResume::IsSameMd5 compares this text exactly with the end of the URL.
std::string Hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

// Closes a file descriptor on every path out of a function.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const EVP_CIPHER* AesEcb(const std::string& key) {
  switch (key.size()) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
  }
  throw CryptoError("AES key must be 16, 24 or 32 bytes, not " + std::to_string(key.size()));
}

// Runs AES in ECB mode, where the key length selects the variant and no IV is used. OpenSSL's
// default padding stays on, so encryption always adds 1 to 16 bytes, and decryption throws
// CryptoError when the padding or length does not fit.
std::string Crypt(const unsigned char* in, size_t size, const std::string& key, bool encrypt) {
  const EVP_CIPHER* cipher = AesEcb(key);
  CipherCtx c;
  if (!c.ctx || EVP_CipherInit_ex(c.ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  nullptr, encrypt ? 1 : 0) != 1)
    throw CryptoError("AES: cannot set up the cipher");
  // One spare block leaves room for the padding. Encrypting 20 bytes reserves 36; the update
  // yields 16, the final call 16 more, and the result is cut to 32.
  std::string out(size + EVP_CIPHER_block_size(cipher), '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(c.ctx, o, &n1, in, static_cast<int>(size)) != 1 || EVP_CipherFinal_ex(c.ctx, o + n1, &n2) != 1)
    throw CryptoError(encrypt ? "AES: encryption failed" : "AES: bad cipher text or padding");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// A copy replaces the old file only once it is complete, so a full disk leaves the old one whole.
void CopyFileWhole(const fs::path& from, const fs::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
  // Created after the source has opened, so an unreadable source leaves no temporary file. If a
  // later read throws, the destructor removes the partial copy.
  FileReplacement out(to);
  std::vector<unsigned char> buffer(kChunk);
  while (true) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
    if (n == 0) break;
    out.Write(buffer.data(), static_cast<size_t>(n));
  }
  out.Commit();
}

}  // namespace

struct MD5Hasher::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
  void Init() {
    // Also catches a failed allocation of the context, which the member initializer leaves as
    // null.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 is not available");
  }
};

MD5Hasher::MD5Hasher() : impl_(std::make_unique<Impl>()) { impl_->Init(); }
MD5Hasher::~MD5Hasher() = default;

void MD5Hasher::Update(const void* data, size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

std::string MD5Hasher::Final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &size);
  // A finished context must be initialised again before it takes more data; doing it here lets the
  // same hasher serve the next digest.
  impl_->Init();
  return Hex(digest, size);
}

void FileUtil::DeleteDir(const std::string& str) {
  // A path that is missing or names a plain file is left alone.
  if (fs::is_directory(str)) fs::remove_all(str);
}

void FileUtil::CreateDir(const std::string& str, bool clean) {
  // With clean set, an existing directory is removed with all its content first; otherwise what it
  // holds stays.
  if (clean) DeleteDir(str);
  fs::create_directories(str);
}

// Merges into the destination: files of the same name are replaced, others already there stay. A
// missing source is no error and creates nothing. An exception part way leaves the files copied so
// far in place.
void FileUtil::CopyDir(const std::string& from, const std::string& to) {
  if (!fs::is_directory(from)) return;
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    std::string name = entry.path().filename().string();
    // A linked directory is not descended into: it may lead back to an ancestor.
    if (entry.is_directory() && !entry.is_symlink()) {
      // The name filter below applies to files only, so directories starting with "." or "~" are
      // copied too.
      CopyDir(entry.path().string(), (fs::path(to) / name).string());
    } else if (entry.is_regular_file() && name[0] != '.' && name[0] != '~') {
      CopyFileWhole(entry.path(), fs::path(to) / name);
    }
  }
}

// Hashes in 64 KiB pieces, so memory use does not grow with the file. A file that cannot be opened
// or read throws, which DownloadResume::Down catches and reports as a failed download.
std::string FileUtil::MD5File(const std::string& fileName, MD5Hasher* md5) {
  auto fail = [](const std::string& cause) { return std::runtime_error("MD5File() fail,error:" + cause); };
  Fd file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw fail(std::strerror(errno) + (": " + fileName));
  MD5Hasher own;
  MD5Hasher& hasher = md5 ? *md5 : own;
  hasher.Final();  // drop anything fed to a reused hasher before
  std::vector<unsigned char> buffer(kChunk);
  while (true) {
    ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(std::strerror(errno) + (": " + fileName));
    if (n == 0) break;
    hasher.Update(buffer.data(), static_cast<size_t>(n));
  }
  return hasher.Final();
}

std::string FileUtil::MD5(const Bytes& bytes, MD5Hasher* md5) {
  MD5Hasher own;
  MD5Hasher& hasher = md5 ? *md5 : own;
  // Discards whatever a reused hasher was fed before; otherwise it would be mixed into this
  // digest.
  hasher.Final();
  hasher.Update(bytes.data(), bytes.size());
  return hasher.Final();
}

std::string FileUtil::GetStringMd5(const std::string& str) { return MD5(GetBytes(str)); }

// A missing file gives nullopt, an existing but empty one gives empty Bytes, and one that exists
// but cannot be opened throws.
std::optional<Bytes> FileUtil::ReadFile(const std::string& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + file);
  return out;
}

bool FileUtil::WriteFile(const std::string& file, const Bytes& data) {
  try {
    fs::path path(file);
    // A bare file name has no parent to create. The false matters: cleaning would delete the files
    // beside the target.
    if (path.has_parent_path()) CreateDir(path.parent_path().string(), false);
    FileReplacement out(path);
    // Empty data writes nothing, and Commit then leaves an empty file in place of the target.
    out.Write(data.data(), data.size());
    out.Commit();
    return true;
  } catch (const std::exception& e) {
    engine::Log::Error("WriteFile " + file + ": " + e.what());
    return false;
  }
}

bool FileUtil::Exists(const std::string& file) {
  std::error_code ec;
  // Directories give false, and so does a path whose status cannot be read, since the error code
  // is dropped.
  return fs::is_regular_file(file, ec);
}

Bytes FileUtil::GetBytes(const std::string& str) { return Bytes(str.begin(), str.end()); }

std::string FileUtil::GetString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string FileUtil::RiEncrypt(const std::string& toE, const std::string& ri_key) {
  // The cipher output is arbitrary binary, so Base64 turns it into plain text. RiDecrypt undoes
  // the two steps in reverse order and needs the same key of 16, 24 or 32 bytes.
  return Base64Encode(AsBytes(Crypt(reinterpret_cast<const unsigned char*>(toE.data()), toE.size(), ri_key, true)));
}

std::string FileUtil::RiDecrypt(const std::string& toD, const std::string& ri_key) {
  Bytes bytes = Base64Decode(toD);
  return Crypt(bytes.data(), bytes.size(), ri_key, false);
}

std::string FileUtil::LongXXTEAEncrypt(const std::string& _source, const std::string& _xxxteaKey) {
  return FileDecrypt::Encrypt(_source, _xxxteaKey);
}

std::string FileUtil::LongXXTEADecrypt(const std::string& _source, const std::string& _xxxteaKey) {
  return FileDecrypt::Decrypt(_source, _xxxteaKey);
}

const std::string FileUtil::XXTEA_KEY{conch::settings::script_cipher_key};

}  // namespace shell::omvek
