/*
 * Keeps compiled Lua chunks in one pack file that grows at its end, each under the digest of a
 * sealed file plus the chunk name. The constructor reads the pack into image_ and indexes its
 * records as views; Find looks a view up and checks its MAC before handing out a copy. StoreLater
 * queues entries for a writer thread, which builds records, appends them to the pack and then
 * publishes them to the index; Store does the same on the calling thread after a Flush. Separate
 * mutexes guard the queue, the index, the HMAC context and the pack file.
 */
#include "shell/script_host/chunk_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Record layout: magic, chunk size (u64 LE), name size (u32 LE), sealed-file digest, chunk name,
// chunk, MAC over the build identity and everything before it.
constexpr std::string_view kMagic = "conchLC2";
constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kMacSize = 32;
// 8 + 8 + 4 + 32 = 52 bytes, so with the MAC the smallest record has 84.
constexpr std::size_t kHeaderSize = kMagic.size() + 8 + 4 + kDigestSize;
// A chunk name is a script path; anything longer marks a record that is not one of ours.
constexpr std::uint64_t kMaxNameSize = 1u << 16;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t GetLittleEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  // The uint8_t step keeps a negative char from spreading its sign bits, and the 64-bit cast lets
  // the shifts reach 56.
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

// Takes lower-case digits only, in pairs: "a3" gives 10 * 16 + 3 = 163. Empty text gives an empty
// array rather than nullopt, so the caller must check the size.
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

// Hashes a and b as one run of bytes, with nothing to mark where a ends; a caller whose first part
// varies in length must add its own separator.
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


struct RecordView {
  std::string_view digest;
  std::string_view name;
  std::string_view chunk;
  std::size_t size = 0;  // the whole record, MAC included
};

// The record at the start of `bytes`, when its frame fits; its MAC is not checked here.
std::optional<RecordView> ParseRecord(std::string_view bytes) {
  if (bytes.size() < kHeaderSize + kMacSize || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::uint64_t chunk_size = GetLittleEndian(bytes.data() + kMagic.size(), 8);
  const std::uint64_t name_size = GetLittleEndian(bytes.data() + kMagic.size() + 8, 4);
  const std::uint64_t room = bytes.size() - kHeaderSize - kMacSize;
  // Each size is compared with the room that is left instead of being added up, so huge sizes
  // cannot wrap round. In a 100-byte input the room is 16; a 6-byte name then leaves at most 10
  // for the chunk.
  if (name_size > kMaxNameSize || name_size > room || chunk_size > room - name_size) return std::nullopt;
  RecordView view;
  view.digest = bytes.substr(kHeaderSize - kDigestSize, kDigestSize);
  view.name = bytes.substr(kHeaderSize, name_size);
  view.chunk = bytes.substr(kHeaderSize + name_size, chunk_size);
  view.size = kHeaderSize + name_size + chunk_size + kMacSize;
  return view;
}

// The digest has a fixed length, so digest and name can be joined without a separator and still
// give distinct keys.
std::string IndexKey(std::string_view digest, std::string_view name) {
  std::string key;
  key.reserve(digest.size() + name.size());
  key.append(digest).append(name);
  return key;
}

}  // namespace

ChunkCache::ChunkCache(fs::path directory, std::span<const std::uint8_t> key, std::string_view build_identity)
    : directory_(std::move(directory)) {
  if (key.size() != kKeySize) throw std::invalid_argument("ChunkCache: the key must have 32 bytes");
  // The NUL marks where the release text ends, so that moving characters between it and the build
  // identity changes the hash. identity_ enters each MAC but is not stored in the pack: records
  // written under another Lua release or build fail the check in Find.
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
  ReadPack();
}

// The writer empties the queue before it obeys stopping_, so entries still queued get their write
// here. It must be joined before the descriptor and the HMAC context go, as it uses both.
ChunkCache::~ChunkCache() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (pack_fd_ >= 0) ::close(pack_fd_);
  EVP_MAC_CTX_free(hmac_);
}

void ChunkCache::ReadPack() {
  // A missing or unreadable pack is an empty one; the first write starts it afresh.
  if (ReadWholeFile(PackPath().string(), image_) != ReadOutcome::Read) image_.clear();
  size_at_open_ = image_.size();
  std::string_view rest = image_;
  while (std::optional<RecordView> record = ParseRecord(rest)) {
    // A later record with the same key replaces the earlier one. No MAC is checked yet; Find does
    // that for the record it needs. The views point into image_, which must not change from here
    // on.
    index_.insert_or_assign(IndexKey(record->digest, record->name), rest.substr(0, record->size));
    rest.remove_prefix(record->size);
  }
  // Whatever follows the last whole record is a torn write; the next append replaces it.
  pack_end_ = image_.size() - rest.size();
}

// Counts keys rather than records, including ones whose MAC would fail.
std::size_t ChunkCache::Entries() const {
  std::lock_guard lock(index_mutex_);
  return index_.size();
}

void ChunkCache::StoreLater(const Digest& digest, std::string chunk_name, std::string chunk) {
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex_);
    const std::size_t bytes = chunk.size() + chunk_name.size();
    // An entry that would push the total past the limit is dropped without a log line.
    // pending_bytes_ covers the batch being written as well as the queue, while queued_bytes_
    // covers the queue alone.
    if (pending_bytes_ + bytes > kMaxPendingBytes) return;
    pending_bytes_ += bytes;
    queue_.push_back(Pending{digest, std::move(chunk_name), std::move(chunk)});
    queued_bytes_ += bytes;
    // Started with the first queued entry, so a cache that is only read has no thread. The
    // thread's first lock waits until this block lets go of the mutex.
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteQueued(); });
    // Waking the writer per entry costs the loading thread a switch each time; a batch a frame
    // (or a large one sooner) does not.
    wake = queued_bytes_ >= kBatchBytes && !write_requested_;
    if (wake) write_requested_ = true;
  }
  if (wake) queue_changed_.notify_all();
}

void ChunkCache::WriteSoon() {
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty() || write_requested_) return;
    write_requested_ = true;
  }
  queue_changed_.notify_all();
}

void ChunkCache::Flush() {
  WriteSoon();
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

// Runs on the writer thread. Takes the whole queue as one batch, works with the mutex released so
// that StoreLater can keep queueing, then clears writing_ and wakes Flush.
void ChunkCache::WriteQueued() {
  std::unique_lock lock(queue_mutex_);
  while (true) {
    queue_changed_.wait(lock, [this] { return stopping_ || write_requested_; });
    write_requested_ = false;
    if (queue_.empty()) {
      if (stopping_) return;  // nothing left to write
      continue;
    }
    std::vector<Pending> batch = std::move(queue_);
    queue_.clear();
    queued_bytes_ = 0;
    writing_ = true;
    lock.unlock();
    std::size_t bytes = 0;
    try {
      std::string records;
      for (const Pending& entry : batch) {
        records += Record(entry);
        bytes += entry.chunk.size() + entry.chunk_name.size();
      }
      // Published only once in the file: entries whose write failed stay out of the index.
      if (Append(records, batch)) Publish(std::move(records));
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("LuaManager: cannot write the compiled-chunk cache entries: ") + e.what());
    }
    lock.lock();
    writing_ = false;
    pending_bytes_ -= bytes;
    queue_changed_.notify_all();
  }
}

std::optional<omvek::Bytes> ChunkCache::InstallKey(engine::Prefs& prefs) {
  // A stored value that is not 64 lower-case hex digits is replaced by a new key; records made
  // with an older key then fail their MAC.
  if (auto key = FromHex(prefs.GetString(kKeyPreference)); key && key->size() == kKeySize) return key;
  omvek::Bytes key(kKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    engine::Log::Error("LuaManager: no random bytes for the compiled-chunk cache key; the cache is off");
    return std::nullopt;
  }
  // A key that does not outlast the run would leave records the next run cannot verify, so no key
  // is returned.
  if (!prefs.SetString(kKeyPreference, Hex(key)) || !prefs.IsPersistent()) {
    engine::Log::Error("LuaManager: the compiled-chunk cache key cannot be stored; the cache is off");
    return std::nullopt;
  }
  return key;
}

ChunkCache::Digest ChunkCache::DigestOf(std::span<const std::uint8_t> sealed_file) { return Sha256Of(sealed_file); }

ChunkCache::Digest ChunkCache::Mac(std::string_view record_without_mac) const {
  Digest out{};
  std::size_t size = 0;
  // hmac_ is a single context that carries state between calls, and both the callers of Find and
  // the writer thread come here, so one MAC runs at a time.
  std::lock_guard lock(hmac_mutex_);
  // A null key restarts the context with the key it was given.
  const bool ok = EVP_MAC_init(hmac_, nullptr, 0, nullptr) == 1 &&
                  EVP_MAC_update(hmac_, identity_.data(), identity_.size()) == 1 &&
                  EVP_MAC_update(hmac_, reinterpret_cast<const unsigned char*>(record_without_mac.data()),
                                 record_without_mac.size()) == 1 &&
                  EVP_MAC_final(hmac_, out.data(), &size, out.size()) == 1 && size == out.size();
  if (!ok) throw omvek::CryptoError("ChunkCache: HMAC-SHA256 failed");
  return out;
}

std::string ChunkCache::Record(const Pending& entry) const {
  std::string record;
  record.reserve(kHeaderSize + entry.chunk_name.size() + entry.chunk.size() + kMacSize);
  record.append(kMagic);
  PutLittleEndian(record, entry.chunk.size(), 8);
  PutLittleEndian(record, entry.chunk_name.size(), 4);
  record.append(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size());
  record.append(entry.chunk_name).append(entry.chunk);
  const Digest mac = Mac(record);
  record.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return record;
}

std::optional<std::string> ChunkCache::Find(const Digest& digest, std::string_view chunk_name) const {
  const std::string_view wanted(reinterpret_cast<const char*>(digest.data()), digest.size());
  std::string_view bytes;
  {
    std::lock_guard lock(index_mutex_);
    const auto found = index_.find(IndexKey(wanted, chunk_name));
    if (found == index_.end()) return std::nullopt;
    bytes = found->second;  // stays put while the cache lives
  }
  const std::optional<RecordView> record = ParseRecord(bytes);
  if (!record || record->size != bytes.size() || record->digest != wanted || record->name != chunk_name)
    return std::nullopt;
  const Digest mac = Mac(bytes.substr(0, bytes.size() - kMacSize));
  if (CRYPTO_memcmp(mac.data(), bytes.data() + bytes.size() - kMacSize, kMacSize) != 0) return std::nullopt;
  return std::string(record->chunk);
}

bool ChunkCache::Store(const Digest& digest, std::string_view chunk_name, std::string_view chunk) {
  // After what is queued, so that the last record of a key is the one stored last.
  Flush();
  const std::vector<Pending> entries{Pending{digest, std::string(chunk_name), std::string(chunk)}};
  std::string record = Record(entries.front());
  if (!Append(record, entries)) return false;
  Publish(std::move(record));
  return true;
}

void ChunkCache::Publish(std::string records) {
  std::lock_guard lock(index_mutex_);
  // The index keeps views into this stored string, so it must stay unchanged in written_.
  std::string_view rest = written_.emplace_back(std::move(records));
  while (std::optional<RecordView> record = ParseRecord(rest)) {
    index_.insert_or_assign(IndexKey(record->digest, record->name), rest.substr(0, record->size));
    rest.remove_prefix(record->size);
  }
}

// Writes the records at pack_end_ and moves it only when all bytes are in, so a failed batch is
// overwritten by the next. `entries` serves the error text and must not be empty.
bool ChunkCache::Append(const std::string& records, const std::vector<Pending>& entries) {
  std::lock_guard lock(write_mutex_);
  const fs::path pack = PackPath();
  auto fail = [&](const char* step, int error) {
    std::string what = "LuaManager: cannot write the compiled-chunk cache entry " + entries.front().chunk_name;
    if (entries.size() > 1) what += " (and " + std::to_string(entries.size() - 1) + " more)";
    engine::Log::Error(what + " to " + pack.string() + " (" + step + "): " + std::strerror(error));
    return false;
  };
  if (pack_fd_ < 0) {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec) return fail("making its directory", ec.value());
    // No O_APPEND: with it Linux would write at the end of the file whatever offset pwrite is
    // given.
    const int fd = ::open(pack.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail("opening", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return fail("opening", error);
    }
    // A torn tail from an earlier run is cut off, unless the pack changed since it was read.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == size_at_open_ && pack_end_ < size && ::ftruncate(fd, static_cast<off_t>(pack_end_)) != 0) {
      const int error = errno;
      ::close(fd);
      return fail("cutting off a torn tail", error);
    }
    // Take a pack read as 300 bytes with 250 in whole records: if it is still 300, it has been cut
    // and writing starts at 250; if it is now 340, writing starts at 340.
    pack_end_ = size == size_at_open_ ? pack_end_ : size;
    pack_fd_ = fd;
  }
  // Positioned writes at the end of the whole records; no fsync: a torn record fails its frame
  // or its MAC and is rewritten.
  std::string_view rest = records;
  std::uint64_t at = pack_end_;
  while (!rest.empty()) {
    const ssize_t n = ::pwrite(pack_fd_, rest.data(), rest.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before the clean-up calls can change it. A result of 0 sets no errno, so it
      // is reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      // Back to the records that were whole; a pack this write started goes altogether.
      if (pack_end_ == 0) {
        ::unlink(pack.c_str());
        ::close(pack_fd_);
        pack_fd_ = -1;
      } else if (::ftruncate(pack_fd_, static_cast<off_t>(pack_end_)) != 0) {
        // Left as it is, the partial record reads as a torn tail.
      }
      return fail("appending", error);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  pack_end_ = at;
  return true;
}

}  // namespace shell
