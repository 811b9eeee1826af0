#pragma once
// A tmpfs of a few pages mounted on a temporary directory: a real full disk (ENOSPC) for tests of
// writes that must fail without harm. Mounting needs the privilege to mount; where that is not
// permitted Mounted() is false and Why() says so, and the test skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conch_testing/temp_dir.h"

namespace conch_testing {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes = 64 * 1024) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a small tmpfs to fill (needs the privilege to mount): ") +
             std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& Path() const { return dir_.Path(); }

  // Writes a filler file until the disk is full; returns whether a write met ENOSPC.
  bool Fill() {
    const int fd = ::open((dir_.Path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> chunk(4096, 'f');
    bool full = false;
    while (true) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        full = errno == ENOSPC;
        break;
      }
    }
    ::close(fd);
    return full;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace conch_testing
