#pragma once
// The MD5 digest of a file that is still being written, taken on a thread of its own that reads
// the file behind its writer, so that neither the writer nor the frame loop spends the time.
//
// The digest covers the file's bytes from offset 0 to the length given to End, read through the
// descriptor given at construction (which must stay open until the object is gone). Whether that
// equals what a writer meant to write is the caller's to judge (another writer may have changed
// the file). Extend may be called from any thread; the rest from the owning thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace shell::omvek {

class GrowingFileDigest {
 public:
  // Starts hashing the first `length` bytes at once.
  GrowingFileDigest(int fd, int64_t length);
  // Stops reading and waits for the thread.
  ~GrowingFileDigest();
  GrowingFileDigest(const GrowingFileDigest&) = delete;
  GrowingFileDigest& operator=(const GrowingFileDigest&) = delete;

  // The file now holds at least `length` bytes. Any thread.
  void Extend(int64_t length);
  // The digest is to cover exactly the first `length` bytes.
  void End(int64_t length);
  // True once the digest is ready, or reading failed.
  bool IsDone();
  // After End: when at most `bytes` are left to read, waits until done and returns true; else
  // returns false at once.
  bool WaitIfWithin(int64_t bytes);
  // After IsDone: the upper-case hex digest, or nothing when the file could not be read.
  std::optional<std::string> Result();

 private:
  void Run();

  const int fd_;
  std::mutex mutex_;  // guards the members below down to `result_`
  std::condition_variable changed_;
  int64_t available_ = 0;
  int64_t end_ = -1;  // -1 until End
  int64_t hashed_ = 0;
  bool stopping_ = false;
  bool done_ = false;
  std::optional<std::string> result_;
  std::thread thread_;
};

}  // namespace shell::omvek
