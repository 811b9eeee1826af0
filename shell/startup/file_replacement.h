#pragma once
// A file written whole or not at all: the bytes go to a temporary file beside the target (same
// directory, so the rename stays on one volume), are flushed to disk, and only then renamed over
// the target. Until Commit succeeds the target keeps its old content; a replacement that is
// destroyed uncommitted removes its temporary file.
//
// The temporary name starts with "." so CopyDir never copies a leftover one. Any thread; one
// object per writer.

#include <cstddef>
#include <filesystem>

namespace shell::omvek {

class FileReplacement {
 public:
  // Creates the temporary file. Throws std::system_error naming the target on failure.
  explicit FileReplacement(std::filesystem::path target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends bytes to the temporary file. Throws std::system_error (e.g. ENOSPC).
  void Write(const void* data, size_t size);
  // Flushes, closes and renames over the target. Throws std::system_error; the target is then
  // unchanged.
  void Commit();

 private:
  void Fail(const char* what, int error);

  const std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace shell::omvek
