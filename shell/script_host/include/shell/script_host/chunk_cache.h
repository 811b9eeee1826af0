#pragma once
// Compiled script chunks kept between runs, so that a second start skips compiling.
//
// One file per entry in the cache directory, keyed by the SHA-256 digest of the sealed script
// file it was compiled from (and the chunk name). An entry holds the chunk, the chunk name (the script's path), that
// digest and an HMAC-SHA256 under the per-install key, which also covers this build's identity
// (Lua release, script verifier key, script cipher key). Find gives a chunk only when all of it
// matches; every other entry reads as absent. Entries are written by temporary file and rename,
// so a reader sees a whole entry or none, and a torn one fails its MAC.
//
// The per-install key lives in the preference store (kKeyPreference, 64 hexadecimal digits).
//
// Threads: Find, Store and StoreLater are called on the frame loop; StoreLater hands the write to
// one writer thread of the cache (writing a file costs far more than loading a chunk), which the
// destructor lets finish its queue and joins.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>

#include "shell/script_host/crypto_types.h"

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace engine {
class Prefs;
}

namespace shell {

class ChunkCache {
 public:
  static constexpr std::string_view kKeyPreference = "conch.chunkCacheKey";
  static constexpr std::size_t kKeySize = 32;
  // The cache directory below the persistent data directory.
  static constexpr std::string_view kDirectoryName = "chunk_cache";

  using Digest = std::array<std::uint8_t, 32>;

  // `key`: kKeySize bytes. `build_identity`: anything that must change when chunks compiled by
  // this build may no longer be trusted (the script keys, the Lua release is added here).
  ChunkCache(std::filesystem::path directory, std::span<const std::uint8_t> key, std::string_view build_identity);
  ~ChunkCache();
  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;

  // The install's key from `prefs`, made from fresh random bytes and stored when absent or
  // malformed; nullopt (and a log line) when a new key cannot be stored, since entries written
  // under it could never be read again.
  static std::optional<omvek::Bytes> InstallKey(engine::Prefs& prefs);

  static Digest DigestOf(std::span<const std::uint8_t> sealed_file);

  // The chunk stored for the sealed file with `digest`, compiled under `chunk_name`; nullopt when
  // the entry is missing, unreadable, truncated, altered, made under another key or another build,
  // or for another name.
  std::optional<std::string> Find(const Digest& digest, std::string_view chunk_name) const;
  // Replaces the entry for `digest`. False, with one log line and no entry left half-written, when
  // it cannot be written (a full disk, a read-only directory).
  bool Store(const Digest& digest, std::string_view chunk_name, std::string_view chunk) const;
  // Store on the writer thread. While more than kMaxPendingBytes wait, further entries are
  // dropped (a later start writes them).
  void StoreLater(const Digest& digest, std::string chunk_name, std::string chunk);
  static constexpr std::size_t kMaxPendingBytes = 64u << 20;
  // Waits until every entry handed to StoreLater is written or has failed.
  void Flush();

  // The entry's file: named after the digest and the chunk name.
  std::filesystem::path EntryPath(const Digest& digest, std::string_view chunk_name) const;
  const std::filesystem::path& Directory() const { return directory_; }

 private:
  struct Pending {
    Digest digest;
    std::string chunk_name;
    std::string chunk;
  };

  Digest Mac(std::string_view entry_without_mac) const;
  void WriteQueued();

  const std::filesystem::path directory_;
  Digest identity_{};
  // Keyed once; every Mac starts it afresh with the same key. Find and the writer both use it.
  mutable std::mutex hmac_mutex_;
  EVP_MAC_CTX* hmac_ = nullptr;  // guarded by hmac_mutex_

  std::mutex queue_mutex_;  // guards the members up to writer_
  std::condition_variable queue_changed_;
  std::deque<Pending> queue_;
  std::size_t pending_bytes_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;  // started by the first StoreLater
};

}  // namespace shell
