#pragma once
// Compiled script chunks kept between runs, so that a second start skips compiling.
//
// All entries live in one pack file in the cache directory, an append-only log of records, each
// keyed by the SHA-256 digest of the sealed script file it was compiled from and the chunk name.
// A record holds that digest, the chunk name (the script's path), the chunk and an HMAC-SHA256
// under the per-install key, which also covers this build's identity (Lua release, script
// verifier key, script cipher key). The pack is read once when the cache is made; the last record
// of a key wins, and Find checks its MAC when it is used, so every record that fails reads as
// absent. Records are only appended: a write cut short leaves the records before it whole and a
// torn tail, which is cut off before the next append.
//
// The per-install key lives in the preference store (kKeyPreference, 64 hexadecimal digits).
//
// Threads: Find, Store, StoreLater and WriteSoon are called on the frame loop; StoreLater queues
// the write for one writer thread of the cache, which appends each batch it is handed in one
// write and then publishes it to Find. Nothing waits for it per frame; the destructor lets it
// finish its queue and joins.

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
#include <unordered_map>
#include <vector>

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
  // the record is missing, truncated, altered, made under another key or another build, or for
  // another name.
  std::optional<std::string> Find(const Digest& digest, std::string_view chunk_name) const;
  // Appends a record for `digest` and waits for it. False, with one log line and the pack left as
  // it was, when it cannot be written (a full disk, a read-only directory).
  bool Store(const Digest& digest, std::string_view chunk_name, std::string_view chunk);
  // Store on the writer thread: entries queue up until WriteSoon (the host calls it at the end of
  // each frame) or until kBatchBytes are queued. While more than kMaxPendingBytes wait, further
  // entries are dropped (a later start writes them).
  void StoreLater(const Digest& digest, std::string chunk_name, std::string chunk);
  static constexpr std::size_t kMaxPendingBytes = 64u << 20;
  static constexpr std::size_t kBatchBytes = 1u << 20;
  // Hands what is queued to the writer without waiting for it.
  void WriteSoon();
  // Waits until every entry handed to StoreLater is written or has failed.
  void Flush();

  // The pack file in the cache directory.
  static constexpr std::string_view kPackName = "chunks.pack";
  std::filesystem::path PackPath() const { return directory_ / kPackName; }
  const std::filesystem::path& Directory() const { return directory_; }
  // The keys with a record, authentic or not: read at start-up or written since.
  std::size_t Entries() const;

 private:
  struct Pending {
    Digest digest;
    std::string chunk_name;
    std::string chunk;
  };

  Digest Mac(std::string_view record_without_mac) const;
  std::string Record(const Pending& entry) const;
  void ReadPack();
  // Appends the records in one write; on failure cuts the pack back to where it was.
  bool Append(const std::string& records, const std::vector<Pending>& entries);
  void Publish(std::string records);
  void WriteQueued();

  const std::filesystem::path directory_;
  Digest identity_{};
  // Keyed once; every Mac starts it afresh with the same key. Find and the writer both use it.
  mutable std::mutex hmac_mutex_;
  EVP_MAC_CTX* hmac_ = nullptr;  // guarded by hmac_mutex_

  // What Find sees: records by digest and chunk name, pointing into `image_` (the pack as read at
  // start-up, never changed) or into `written_` (records appended since; a deque keeps them put).
  mutable std::mutex index_mutex_;
  std::string image_;
  std::deque<std::string> written_;                                // guarded by index_mutex_
  std::unordered_map<std::string, std::string_view> index_;       // guarded by index_mutex_

  // The writer's view of the file: where the whole records end, and the size it had at start-up.
  std::uint64_t pack_end_ = 0;
  std::uint64_t size_at_open_ = 0;
  int pack_fd_ = -1;  // writer thread (or Store under write_mutex_)
  std::mutex write_mutex_;

  std::mutex queue_mutex_;  // guards the members up to writer_
  std::condition_variable queue_changed_;
  std::vector<Pending> queue_;
  std::size_t pending_bytes_ = 0;  // queued or being written
  std::size_t queued_bytes_ = 0;
  bool write_requested_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;  // started by the first StoreLater
};

}  // namespace shell
