/*
 * Checks an MD5 digest that is computed from a file descriptor while the file is still being
 * written. The writer calls Extend with the new length after each write and End with the final
 * one; the test then waits and reads Result. Other cases cover a failing read, an end beyond the
 * file and destruction before End.
 */
#include "../growing_file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "conch_testing/temp_dir.h"
#include "shell/startup/file_util.h"

namespace shell::omvek {
namespace {

// Repeatable pseudo-random bytes from a fixed seed. The top byte of the state is used because the
// low byte of such a generator repeats every 256 steps.
std::string Content(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 777;
  for (auto& ch : data) {
    x = x * 1103515245 + 12345;
    ch = static_cast<char>(x >> 24);
  }
  return data;
}

TEST(GrowingFileDigest, FollowsAWriterOnAnotherThreadToTheEnd) {
  struct Case {
    const char* name;
    size_t prefix;  // in the file before the digest starts
    size_t total;
    size_t piece;
  };
  const Case cases[] = {
      {"empty file", 0, 0, 1},
      {"nothing but the prefix", 5000, 5000, 1},
      {"small pieces after a prefix", 3000, 300000, 777},
      {"pieces larger than its reads, no prefix", 0, 20u << 20, 3u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conch_testing::TempDir dir;
    const std::string content = Content(c.total);
    const std::string path = (dir.Path() / "f.bin").string();
    // The digest reads through the same descriptor, hence O_RDWR; O_APPEND puts each write at the
    // end of the file wherever the shared offset stands.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), c.prefix), static_cast<ssize_t>(c.prefix));
    {
      GrowingFileDigest digest(fd, static_cast<int64_t>(c.prefix));
      std::thread writer([&] {
        for (size_t at = c.prefix; at < c.total; at += c.piece) {
          size_t n = std::min(c.piece, c.total - at);
          ASSERT_EQ(::write(fd, content.data() + at, n), static_cast<ssize_t>(n));
          // Extend takes the total length, not the increment, and is called only once those bytes
          // are written: 3000 grows to 3777, then 4554.
          digest.Extend(static_cast<int64_t>(at + n));
        }
      });
      // Joining first guarantees that the last Extend comes before End.
      writer.join();
      digest.End(static_cast<int64_t>(c.total));
      ASSERT_TRUE(digest.WaitIfWithin(INT64_MAX));
      EXPECT_EQ(digest.Result(), FileUtil::GetStringMd5(content));
    }
    ::close(fd);
  }
}

TEST(GrowingFileDigest, UnreadableFileOrShortEndGivesNoDigest) {
  conch_testing::TempDir dir;
  const std::string path = (dir.Path() / "f.bin").string();
  conch_testing::WriteFile(path, Content(1000));
  {
    SCOPED_TRACE("write-only descriptor");
    // Reading from a write-only descriptor fails, yet the wait must still finish and leave an
    // empty result.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    GrowingFileDigest digest(fd, 1000);
    digest.End(1000);
    ASSERT_TRUE(digest.WaitIfWithin(INT64_MAX));
    EXPECT_EQ(digest.Result(), std::nullopt);
    ::close(fd);
  }
  {
    SCOPED_TRACE("an end past what the file holds");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    GrowingFileDigest digest(fd, 1000);
    digest.End(2000);
    ASSERT_TRUE(digest.WaitIfWithin(INT64_MAX));
    EXPECT_EQ(digest.Result(), std::nullopt);
    ::close(fd);
  }
  {
    SCOPED_TRACE("destroyed before the end: stops without one");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto digest = std::make_unique<GrowingFileDigest>(fd, 1000);
    EXPECT_FALSE(digest->WaitIfWithin(INT64_MAX));  // no end given yet
    // Must return although End was never called; a destructor that waited for the end would hang
    // here.
    digest.reset();
    ::close(fd);
  }
}

}  // namespace
}  // namespace shell::omvek
