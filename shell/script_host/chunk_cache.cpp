#include "shell/script_host/chunk_cache.h"

#include <fcntl.h>
#include <unistd.h>
#include <lua.hpp>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "whole_file.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

// Entry layout: chunk, chunk name, sealed-file digest, chunk size (u64 LE), name size (u32 LE),
// magic, MAC. The trailer at the end lets Find hand out the chunk by cutting the buffer short.
constexpr std::string_view kMagic = "conchLC1";
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kTrailerSize = 32 + 8 + 4 + kMagic.size() + kMacSize;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t GetLittleEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
  return value;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<omvek::Bytes> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  omvek::Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

const EVP_MD* Sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

ChunkCache::Digest Sha256Of(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {}) {
  ChunkCache::Digest out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestInit_ex(ctx, Sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, a.data(), a.size()) == 1 && EVP_DigestUpdate(ctx, b.data(), b.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw omvek::CryptoError("ChunkCache: SHA-256 is not available");
  return out;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

ChunkCache::ChunkCache(fs::path directory, std::span<const std::uint8_t> key, std::string_view build_identity)
    : directory_(std::move(directory)) {
  if (key.size() != kKeySize) throw std::invalid_argument("ChunkCache: the key must have 32 bytes");
  const std::string lua_release = std::string(LUA_RELEASE) + '\0';
  identity_ = Sha256Of(omvek::AsBytes(lua_release), omvek::AsBytes(build_identity));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  hmac_ = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  if (!hmac_ || EVP_MAC_init(hmac_, key.data(), key.size(), params) != 1) {
    EVP_MAC_CTX_free(hmac_);
    throw omvek::CryptoError("ChunkCache: HMAC-SHA256 is not available");
  }
}

ChunkCache::~ChunkCache() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  EVP_MAC_CTX_free(hmac_);
}

void ChunkCache::StoreLater(const Digest& digest, std::string chunk_name, std::string chunk) {
  {
    std::lock_guard lock(queue_mutex_);
    const std::size_t bytes = chunk.size() + chunk_name.size();
    if (pending_bytes_ + bytes > kMaxPendingBytes) return;
    pending_bytes_ += bytes;
    queue_.push_back(Pending{digest, std::move(chunk_name), std::move(chunk)});
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteQueued(); });
  }
  queue_changed_.notify_all();
}

void ChunkCache::Flush() {
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void ChunkCache::WriteQueued() {
  std::unique_lock lock(queue_mutex_);
  while (true) {
    queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    try {
      Store(next.digest, next.chunk_name, next.chunk);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("LuaManager: cannot write a compiled-chunk cache entry: ") + e.what());
    }
    lock.lock();
    writing_ = false;
    pending_bytes_ -= next.chunk.size() + next.chunk_name.size();
    queue_changed_.notify_all();
  }
}

std::optional<omvek::Bytes> ChunkCache::InstallKey(engine::Prefs& prefs) {
  if (auto key = FromHex(prefs.GetString(kKeyPreference)); key && key->size() == kKeySize) return key;
  omvek::Bytes key(kKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    engine::Log::Error("LuaManager: no random bytes for the compiled-chunk cache key; the cache is off");
    return std::nullopt;
  }
  if (!prefs.SetString(kKeyPreference, Hex(key)) || !prefs.IsPersistent()) {
    engine::Log::Error("LuaManager: the compiled-chunk cache key cannot be stored; the cache is off");
    return std::nullopt;
  }
  return key;
}

ChunkCache::Digest ChunkCache::DigestOf(std::span<const std::uint8_t> sealed_file) { return Sha256Of(sealed_file); }

fs::path ChunkCache::EntryPath(const Digest& digest, std::string_view chunk_name) const {
  // Identical sealed files may lie at several paths; each gets an entry of its own.
  return directory_ / (Hex(Sha256Of(digest, omvek::AsBytes(chunk_name))) + ".chunk");
}

ChunkCache::Digest ChunkCache::Mac(std::string_view entry_without_mac) const {
  Digest out{};
  std::size_t size = 0;
  std::lock_guard lock(hmac_mutex_);
  // A null key restarts the context with the key it was given.
  const bool ok = EVP_MAC_init(hmac_, nullptr, 0, nullptr) == 1 &&
                  EVP_MAC_update(hmac_, identity_.data(), identity_.size()) == 1 &&
                  EVP_MAC_update(hmac_, reinterpret_cast<const unsigned char*>(entry_without_mac.data()),
                                 entry_without_mac.size()) == 1 &&
                  EVP_MAC_final(hmac_, out.data(), &size, out.size()) == 1 && size == out.size();
  if (!ok) throw omvek::CryptoError("ChunkCache: HMAC-SHA256 failed");
  return out;
}

std::optional<std::string> ChunkCache::Find(const Digest& digest, std::string_view chunk_name) const {
  std::string entry;
  if (ReadWholeFile(EntryPath(digest, chunk_name).string(), entry) != ReadOutcome::Read) return std::nullopt;
  if (entry.size() < kTrailerSize) return std::nullopt;
  const char* trailer = entry.data() + entry.size() - kTrailerSize;
  const char* stored_digest = trailer;
  const std::uint64_t chunk_size = GetLittleEndian(trailer + 32, 8);
  const std::uint64_t name_size = GetLittleEndian(trailer + 40, 4);
  if (std::string_view(trailer + 44, kMagic.size()) != kMagic) return std::nullopt;
  if (chunk_size > entry.size() || name_size != chunk_name.size() ||
      chunk_size + name_size + kTrailerSize != entry.size())
    return std::nullopt;
  if (std::memcmp(stored_digest, digest.data(), digest.size()) != 0) return std::nullopt;
  if (std::string_view(entry.data() + chunk_size, name_size) != chunk_name) return std::nullopt;
  const Digest mac = Mac(std::string_view(entry.data(), entry.size() - kMacSize));
  if (CRYPTO_memcmp(mac.data(), entry.data() + entry.size() - kMacSize, kMacSize) != 0) return std::nullopt;
  entry.resize(chunk_size);
  return entry;
}

bool ChunkCache::Store(const Digest& digest, std::string_view chunk_name, std::string_view chunk) const {
  std::string entry;
  entry.reserve(chunk.size() + chunk_name.size() + kTrailerSize);
  entry.append(chunk).append(chunk_name);
  entry.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  PutLittleEndian(entry, chunk.size(), 8);
  PutLittleEndian(entry, chunk_name.size(), 4);
  entry.append(kMagic);
  const Digest mac = Mac(entry);
  entry.append(reinterpret_cast<const char*>(mac.data()), mac.size());

  const fs::path target = EntryPath(digest, chunk_name);
  auto fail = [&](const char* step, int error) {
    engine::Log::Error("LuaManager: cannot " + std::string(step) + " the compiled-chunk cache entry " +
                       target.string() + ": " + std::strerror(error));
    return false;
  };
  std::error_code ec;
  fs::create_directories(directory_, ec);
  if (ec) return fail("make the directory of", ec.value());
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("create", errno);
  const bool written = WriteAll(fd, entry);
  const int write_error = errno;
  // No fsync: a torn entry after a crash fails its MAC and is rewritten.
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return fail("write", written ? close_error : write_error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail("rename into place", error);
  }
  return true;
}

}  // namespace shell
