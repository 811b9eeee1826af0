#include "file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace shell::omvek {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> next_suffix{0};

}  // namespace

FileReplacement::FileReplacement(fs::path target) : target_(std::move(target)) {
  const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  // Name clashes come only from another writer of the same file; a few fresh names settle it.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temporary_ = dir / ("." + target_.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                        std::to_string(next_suffix++));
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + target_.string());
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void FileReplacement::Fail(const char* what, int error) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + target_.string());
}

void FileReplacement::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", n < 0 ? errno : ENOSPC);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void FileReplacement::Commit() {
  // A full disk may show only at the flush (delayed allocation) or at close (network file systems).
  if (::fsync(fd_) != 0) Fail("cannot flush", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
  committed_ = true;
  // The rename itself survives a crash only once the directory is flushed; best effort.
  const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace shell::omvek
