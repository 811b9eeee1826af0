/*
 * Appends a download's body to its file, refuses what would exceed the expected length, and keeps
 * an MD5 running behind the writes. The transfer thread enters through Write while the frame loop
 * starts, polls and ends the digest, so one mutex covers the writes, flags and digest, and the
 * length is atomic for reading without it. The expected order is StartDigest before the transfer,
 * then EndDigest, DigestDone until true, Digest, and Close last.
 */
#include "download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "growing_file_digest.h"

namespace shell::omvek {
namespace {

bool IsSuccessCode(long code) { return code == 200 || code == 206; }

}  // namespace

DownloadTarget::DownloadTarget(const std::string& path, int64_t total_length) : total_length_(total_length) {
  // Read access serves the digest of what the file already holds; a file that only takes writes
  // is still appended to, and its digest then comes from reading it afresh.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  struct stat st {};
  // If the size cannot be read, the start length stays 0.
  if (::fstat(fd_, &st) == 0) start_length_ = static_cast<int64_t>(st.st_size);
  length_.store(start_length_, std::memory_order_release);
}

DownloadTarget::~DownloadTarget() { Close(); }

void DownloadTarget::StartDigest() {
  std::lock_guard lock(mutex_);
  // A second call keeps the running digest. Without a digest, EndDigest returns false and the
  // caller hashes the file from disk.
  if (fd_ >= 0 && !digest_) digest_ = std::make_unique<GrowingFileDigest>(fd_, start_length_);
}

bool DownloadTarget::RunsPast(long status, int64_t announced) const {
  // With 600 bytes held and 1000 expected, a 206 announcing 400 just fits, while a 200 resending
  // all 1000 gives 1600 and is refused. A negative announced length counts as 0.
  return IsSuccessCode(status) && start_length_ + std::max<int64_t>(announced, 0) > total_length_;
}

bool DownloadTarget::Write(long status, int64_t length, std::string_view bytes) {
  // An error reply's body is taken and dropped: it never belongs in the file.
  if (!IsSuccessCode(status)) return true;
  std::lock_guard lock(mutex_);
  if (revoked_ || fd_ < 0 || too_long_ || !write_error_.empty()) return false;
  const int64_t at = length_.load(std::memory_order_relaxed);
  // The second test counts the bytes themselves, which catches a body whose length was not
  // announced or was announced too low.
  if (RunsPast(status, length) || at + static_cast<int64_t>(bytes.size()) > total_length_) {
    too_long_ = true;
    return false;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      write_error_ = std::strerror(errno);
      digest_broken_ = true;  // part of it may have gone out
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    // The length grows with each partial write, so after a failure it still counts what reached
    // the file.
    length_.fetch_add(n, std::memory_order_release);
  }
  // Extended only after the writes, so the digest is never told of bytes the file does not hold
  // yet.
  if (digest_) digest_->Extend(length_.load(std::memory_order_relaxed));
  return true;
}

void DownloadTarget::Revoke() {
  std::lock_guard lock(mutex_);
  revoked_ = true;
}

bool DownloadTarget::TooLong() {
  std::lock_guard lock(mutex_);
  return too_long_;
}

std::string DownloadTarget::WriteError() {
  std::lock_guard lock(mutex_);
  return write_error_;
}

bool DownloadTarget::EndDigest() {
  std::lock_guard lock(mutex_);
  if (!digest_ || digest_broken_) return false;
  digest_->End(length_.load(std::memory_order_relaxed));
  return true;
}

bool DownloadTarget::DigestDone(int64_t wait_within) {
  std::lock_guard lock(mutex_);
  // With no digest there is nothing to wait for, and true lets a polling caller go on.
  return !digest_ || digest_->WaitIfWithin(wait_within);
}

std::optional<std::string> DownloadTarget::Digest() {
  std::lock_guard lock(mutex_);
  if (!digest_ || digest_broken_) return std::nullopt;
  return digest_->Result();
}

bool DownloadTarget::IsStill(const std::string& path) const {
  struct stat own {}, named {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Device and inode show whether the path still names the open file; the size shows whether
  // something else grew or cut it. It needs the descriptor open, so it must run before Close.
  bool same = ::fstat(fd, &named) == 0 && ::fstat(fd_, &own) == 0 && named.st_dev == own.st_dev &&
              named.st_ino == own.st_ino && static_cast<int64_t>(named.st_size) == Length();
  ::close(fd);
  return same;
}

void DownloadTarget::Close() {
  std::lock_guard lock(mutex_);
  digest_.reset();  // stops its reads before the descriptor goes
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace shell::omvek
