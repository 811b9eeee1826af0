#include "shell/transport/byte_stream.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "conch_testing/memory_limit.h"

namespace shell {
namespace {

using Bytes = std::vector<uint8_t>;

ByteStream With(const Bytes& bytes) {
  ByteStream s;
  s.Write(bytes);
  s.SeekToBegin();
  return s;
}

TEST(ByteStreamTest, IntegersAreBigEndian) {
  ByteStream s;
  s.WritInt(258);
  s.WritShort(0x1234);
  s.WritInt(-2);
  EXPECT_EQ(s.ToArray(), (Bytes{0, 0, 1, 2, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE}));
  s.SeekToBegin();
  EXPECT_EQ(s.ReadInt(), 258);
  EXPECT_EQ(s.ReadShort(), 0x1234);
  EXPECT_EQ(s.ReadInt(), -2);
}

TEST(ByteStreamTest, ShortsAreUnsignedAndBytesSigned) {
  ByteStream s = With({0xFF, 0xFE, 0x80, 0x7F});
  EXPECT_EQ(s.ReadShort(), 65534);
  EXPECT_EQ(s.ReadSbyte(), -128);
  EXPECT_EQ(s.ReadSbyte(), 127);
  // WritShort keeps bits 15..0 only.
  ByteStream w;
  w.WritShort(0x12345);
  w.WriteSByte(-1);
  EXPECT_EQ(w.ToArray(), (Bytes{0x23, 0x45, 0xFF}));
}

TEST(ByteStreamTest, ReadsPastTheEndFillWithOnes) {
  ByteStream s = With({0x01, 0x02});
  EXPECT_EQ(s.ReadInt(), 0x0102FFFF);
  EXPECT_EQ(s.ReadInt(), -1);
  EXPECT_EQ(s.ReadShort(), 65535);
  EXPECT_EQ(s.ReadByte(), -1);
  EXPECT_EQ(s.ReadSbyte(), -1);
  EXPECT_EQ(s.Position(), 2);  // reads at the end do not move
}

TEST(ByteStreamTest, ReadBytesGivesAtMostWhatIsLeft) {
  ByteStream s = With({1, 2, 3, 4});
  EXPECT_EQ(s.ReadBytes(10), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(s.Avilable(), 0);
  EXPECT_TRUE(s.ReadBytes(3).empty());
  EXPECT_THROW(s.ReadBytes(-1), std::out_of_range);
  // A position past the end leaves nothing to read rather than a negative count.
  s.Seek(10, ByteStream::SeekOrigin::End);
  EXPECT_TRUE(s.ReadBytes(5).empty());
  s.Seek(1 << 30, ByteStream::SeekOrigin::Begin);  // far past the buffer, not only past the length
  EXPECT_TRUE(s.ReadBytes(5).empty());
}

TEST(ByteStreamTest, AppendWritesAtTheEndAndStaysThere) {
  ByteStream s = With({1, 2, 3});
  s.ReadByte();
  Bytes more{9, 8, 7, 6};
  s.Append(more, 1, 2);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Avilable(), 0);
  s.SeekToBegin();
  EXPECT_EQ(s.ReadBytes(5), (Bytes{1, 2, 3, 8, 7}));
  EXPECT_THROW(s.Append(more, 3, 2), std::out_of_range);
}

TEST(ByteStreamTest, ConvertToAvilableKeepsTheUnreadBytesAtTheFront) {
  struct Case {
    Bytes content;
    int reads;
    Bytes expected;
  };
  for (const Case& c : {Case{{1, 2, 3, 4, 5}, 2, {3, 4, 5}}, Case{{1, 2, 3}, 3, {}}, Case{{1, 2, 3}, 0, {1, 2, 3}},
                        Case{{}, 0, {}}}) {
    SCOPED_TRACE(testing::Message() << "reads " << c.reads << " of " << c.content.size());
    ByteStream s = With(c.content);
    for (int i = 0; i < c.reads; ++i) s.ReadByte();
    s.ConvertToAvilable();
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Length(), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(s.ToArray(), c.expected);
    // Writing after compaction extends from the kept bytes, with no stale bytes showing through.
    s.SeekToEnd();
    s.WriteByte(0xAA);
    Bytes after = c.expected;
    after.push_back(0xAA);
    EXPECT_EQ(s.ToArray(), after);
  }
}

TEST(ByteStreamTest, ClearAndLengthChanges) {
  ByteStream s;
  s.WritInt(0x01020304);
  s.Clear();
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Position(), 0);
  // Extending after a truncation gives zeros, not the old bytes.
  s.SetLength(4);
  EXPECT_EQ(s.ToArray(), (Bytes{0, 0, 0, 0}));
  s.SeekToEnd();
  s.SetLength(2);
  EXPECT_EQ(s.Position(), 2);
  // A write beyond the end zero-fills the gap.
  s.Seek(2, ByteStream::SeekOrigin::End);
  s.WriteByte(7);
  EXPECT_EQ(s.ToArray(), (Bytes{0, 0, 0, 0, 7}));
}

TEST(ByteStreamTest, SeekOffestMovesRelativelyAndRejectsBeforeStart) {
  ByteStream s = With({1, 2, 3, 4});
  s.SeekToEnd();
  s.SeekOffest(-3);
  EXPECT_EQ(s.ReadByte(), 2);
  EXPECT_THROW(s.SeekOffest(-5), std::out_of_range);
}

TEST(ByteStreamTest, ClosedStreamIgnoresPositioningAndRejectsReads) {
  ByteStream s = With({1, 2, 3});
  s.ReadByte();
  s.Close();
  s.SeekToBegin();
  s.SeekToEnd();
  s.SeekOffest(1);
  EXPECT_EQ(s.Position(), 1);
  EXPECT_THROW(s.ReadByte(), std::logic_error);
  EXPECT_THROW(s.WritInt(1), std::logic_error);
  EXPECT_EQ(s.ToArray(), (Bytes{1, 2, 3}));
}

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A stream appended to a read at a time, just past a doubling of its capacity, holds in memory what
// it holds in bytes: the spare capacity is never written.
TEST(ByteStreamTest, GrowingLeavesSpareCapacityUntouched) {
  if (conch_testing::SanitizerBuild())
    GTEST_SKIP() << "a sanitizer's allocator keeps its own resident memory";
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, []() -> std::string {
    const long before = ResidentKib();
    ByteStream s;
    const Bytes read(1024, 'r');
    const int64_t total = (32 << 20) + (64 << 10);
    while (s.Length() < total) s.Append(read, 0, 1024);
    malloc_trim(0);  // what the smaller buffers left behind is not the stream's
    const long grown = ResidentKib() - before;
    if (s.Length() != total || s.ToArray().back() != 'r') return "wrong contents";
    if (grown > total / 1024 * 5 / 4)
      return "resident growth " + std::to_string(grown) + " KiB for " + std::to_string(total / 1024) +
             " KiB of bytes";
    return "";
  });
  EXPECT_TRUE(run.ok) << run.failure;
}

}  // namespace
}  // namespace shell
