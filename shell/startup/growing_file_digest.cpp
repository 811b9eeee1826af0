#include "growing_file_digest.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "shell/startup/file_util.h"

namespace shell::omvek {
namespace {

// Large reads keep the thread in the hash, not in system calls.
constexpr int64_t kReadSize = 1024 * 1024;
// Caught up with the writer, the thread sleeps until this much more is there (or the end is
// known): on a busy machine every wake-up can wait long for a core.
constexpr int64_t kWakeSize = 8 * 1024 * 1024;

}  // namespace

GrowingFileDigest::GrowingFileDigest(int fd, int64_t length) : fd_(fd), available_(length) {
  thread_ = std::thread([this] { Run(); });
}

GrowingFileDigest::~GrowingFileDigest() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void GrowingFileDigest::Extend(int64_t length) {
  {
    std::lock_guard lock(mutex_);
    if (length <= available_) return;
    available_ = length;
    if (available_ - hashed_ < kWakeSize) return;
  }
  changed_.notify_all();
}

void GrowingFileDigest::End(int64_t length) {
  {
    std::lock_guard lock(mutex_);
    end_ = length;
    available_ = std::max(available_, length);
  }
  changed_.notify_all();
}

bool GrowingFileDigest::IsDone() {
  std::lock_guard lock(mutex_);
  return done_;
}

bool GrowingFileDigest::WaitIfWithin(int64_t bytes) {
  std::unique_lock lock(mutex_);
  if (!done_ && (end_ < 0 || end_ - hashed_ > bytes)) return false;
  changed_.wait(lock, [this] { return done_; });
  return true;
}

std::optional<std::string> GrowingFileDigest::Result() {
  std::lock_guard lock(mutex_);
  return result_;
}

void GrowingFileDigest::Run() {
  pthread_setname_np(pthread_self(), "file-digest");  // for profilers and debuggers
  MD5Hasher hasher;
  std::vector<char> buffer(kReadSize);
  std::unique_lock lock(mutex_);
  int64_t& hashed = hashed_;  // written here only; others read it under the lock
  bool caught_up = false;
  while (true) {
    if (hashed == available_) caught_up = true;
    changed_.wait(lock, [&] {
      return stopping_ || end_ >= 0 || available_ - hashed >= (caught_up ? kWakeSize : 1);
    });
    caught_up = false;
    if (stopping_) return;
    const int64_t until = end_ >= 0 ? std::min(available_, end_) : available_;
    if (hashed >= until && end_ >= 0) {
      if (hashed == end_) result_ = hasher.Final();
      done_ = true;
      changed_.notify_all();
      return;
    }
    // One read at a time, so a stop is seen soon.
    const auto want = static_cast<size_t>(std::min(until - hashed, kReadSize));
    lock.unlock();
    const int64_t at = hashed;
    ssize_t n = 0;
    do {
      n = ::pread(fd_, buffer.data(), want, at);
    } while (n < 0 && errno == EINTR);
    if (n > 0) hasher.Update(buffer.data(), static_cast<size_t>(n));
    lock.lock();
    if (n <= 0) {
      done_ = true;  // no result: the caller reads the file itself
      changed_.notify_all();
      return;
    }
    hashed += n;
  }
}

}  // namespace shell::omvek
