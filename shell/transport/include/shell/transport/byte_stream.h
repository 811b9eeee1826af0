#pragma once
// A growable in-memory byte buffer with one read/write position, big-endian integer reads and
// writes, an append that always writes at the end, and a compaction that drops what was read.
//
// No lock: one thread uses an instance at a time (the socket's send buffer on the frame loop, its
// receive buffer on the socket's worker thread).
//
// Nothing reports running past the end: ReadByte gives -1, integer reads fill missing bytes with
// 0xFF, ReadBytes gives fewer bytes. Misuse (a negative count, an offset outside a buffer, a seek
// before the start, any read or write on a closed stream) throws std::out_of_range or
// std::logic_error.

#include <cstdint>
#include <span>
#include <vector>

namespace shell {

class ByteStream {
 public:
  enum class SeekOrigin { Begin, Current, End };

  ByteStream() = default;

  // The memory stream underneath.
  int64_t Length() const { return static_cast<int64_t>(buffer_.size()); }
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position);
  // The byte at the position (0 to 255), advancing by one; -1 at the end, without moving.
  int ReadByte();
  // Stores the low 8 bits of `value` at the position and advances.
  void WriteByte(int32_t value);
  // Copies up to `count` bytes from the position into buffer[offset...]; returns how many.
  int32_t Read(std::span<uint8_t> buffer, int32_t offset, int32_t count);
  // Stores buffer[offset, offset + count) at the position, overwriting and extending.
  void Write(std::span<const uint8_t> buffer, int32_t offset, int32_t count);
  void Write(std::span<const uint8_t> bytes) { Write(bytes, 0, static_cast<int32_t>(bytes.size())); }
  int64_t Seek(int64_t offset, SeekOrigin origin);
  // Truncates or extends (with zeros); a position beyond the new length moves back to it.
  void SetLength(int64_t length);
  // Every valid byte, whatever the position. Works on a closed stream too.
  std::vector<uint8_t> ToArray() const;
  // The valid bytes in place, until the next write or length change.
  std::span<const uint8_t> Data() const { return buffer_; }
  void Flush() {}
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }

  int32_t ReadSbyte();
  void WriteSByte(int32_t value);
  int32_t ReadInt();
  void WritInt(int32_t value);
  // Two bytes as an unsigned 16-bit value (0 to 65535).
  int32_t ReadShort();
  void WritShort(int32_t value);
  // min(count, Avilable) bytes; a negative count throws std::out_of_range.
  std::vector<uint8_t> ReadBytes(int64_t count);
  int64_t Avilable() const { return Length() - position_; }
  // The positioning shortcuts do nothing on a closed stream.
  void SeekToBegin();
  void SeekToEnd();
  void SeekOffest(int32_t offest);
  // Moves to the end and writes buffer[offest, offest + count) there; the position ends at the end.
  void Append(std::span<const uint8_t> buffer, int32_t offest, int32_t count);
  // Length and position become 0.
  void Clear();
  // Keeps only the unread bytes, moved to the front, with the position at 0.
  void ConvertToAvilable();

 private:
  void CheckOpen() const;
  // Grows the length to `end` (if larger), the new bytes zero.
  void Extend(int64_t end);

  std::vector<uint8_t> buffer_;  // exactly the valid bytes; spare capacity is never touched
  int64_t position_ = 0;
  bool open_ = true;
};

}  // namespace shell
