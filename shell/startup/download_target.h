#pragma once
// The file one download appends to. Its bytes arrive on the web client's transfer thread (it is
// the request's body sink), where they are written and handed on to a digest taken on a thread of
// its own; the frame loop reads the length as it grows and, once the transfer is over, the rest.
//
// Only a 200/206 response's body is written; nothing past the expected total length ever is
// (such a body is refused whole, see RunsPast). Revoke stops every later write at once, for a
// newer download that takes the path over.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/body_sink.h"

namespace shell::omvek {

class GrowingFileDigest;

class DownloadTarget : public engine::BodySink {
 public:
  // Opens (creating) `path` for appending; see IsOpen.
  DownloadTarget(const std::string& path, int64_t total_length);
  ~DownloadTarget() override;

  // Frame loop, before the transfer.
  bool IsOpen() const { return fd_ >= 0; }
  int OpenError() const { return open_error_; }  // errno of the failed open
  // Starts the digest of what the file holds; every write from now on extends it.
  void StartDigest();

  // Transfer thread.
  bool Write(long status, int64_t length, std::string_view bytes) override;

  // Any thread: the file's length as this download knows it (what it held plus what was written).
  int64_t Length() const { return length_.load(std::memory_order_acquire); }
  // Whether a response with this status and announced length would run past the total length.
  bool RunsPast(long status, int64_t announced) const;
  // Frame loop: no write happens once this returns.
  void Revoke();

  // Frame loop, once the transfer is over.
  bool TooLong();
  std::string WriteError();
  // Ends the digest at the current length; false when there is none to end (never started, or a
  // failed write left it short).
  bool EndDigest();
  // After EndDigest: whether it is ready (or failed), and then its value. When no more than
  // `wait_within` bytes are left to hash, waits for them (a short, bounded wait).
  bool DigestDone(int64_t wait_within);
  std::optional<std::string> Digest();
  // Whether `path` opens as this very file, Length() bytes long: then nothing but this download
  // changed it, and the digest of what was written is the digest of the file.
  bool IsStill(const std::string& path) const;
  // Stops the digest and closes the file; later writes are refused. Safe to call twice.
  void Close();

 private:
  const int64_t total_length_;
  int fd_ = -1;
  int open_error_ = 0;
  int64_t start_length_ = 0;
  std::atomic<int64_t> length_{0};
  std::mutex mutex_;  // guards writes and the members below
  bool revoked_ = false;
  bool too_long_ = false;
  bool digest_broken_ = false;
  std::string write_error_;
  std::unique_ptr<GrowingFileDigest> digest_;
};

}  // namespace shell::omvek
