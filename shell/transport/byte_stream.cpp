/*
 * Keeps a growable byte buffer with one position shared by reads and writes; multi-byte values go
 * high byte first. The position may lie past the end: reads there find nothing, and a write fills
 * the gap with zeros. Writing replaces bytes in place and grows the buffer only when it runs over
 * the end. A receiver can append data, read what is complete and then drop the consumed part with
 * ConvertToAvilable.
 */
#include "shell/transport/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace shell {

namespace {

void CheckRange(size_t size, int32_t offset, int32_t count) {
  // Negative values are tested first, as the casts would make them huge. With size 10 and offset
  // 8, a count of 2 passes and 3 throws.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > size)
    throw std::out_of_range("ByteStream: offset " + std::to_string(offset) + " and count " +
                            std::to_string(count) + " outside a buffer of " + std::to_string(size));
}

}  // namespace

void ByteStream::CheckOpen() const {
  if (!open_) throw std::logic_error("ByteStream: the stream is closed");
}

// Only grows, never shrinks.
void ByteStream::Extend(int64_t end) {
  if (end <= Length()) return;
  const size_t size = static_cast<size_t>(end);
  // Capacity grows geometrically but stays untouched: only bytes up to the length are ever
  // written, so a buffer waiting for a large frame costs what it holds, not what it could hold.
  if (size > buffer_.capacity()) buffer_.reserve(std::max<size_t>({size, buffer_.capacity() * 2, 256}));
  // resize zeroes the added bytes, which is what fills a gap left by seeking past the end.
  buffer_.resize(size);
}

void ByteStream::SetPosition(int64_t position) {
  CheckOpen();
  if (position < 0) throw std::out_of_range("ByteStream: negative position");
  position_ = position;
}

// Gives -1 at the end and leaves the position alone.
int ByteStream::ReadByte() {
  CheckOpen();
  if (position_ >= Length()) return -1;
  return buffer_[static_cast<size_t>(position_++)];
}

void ByteStream::WriteByte(int32_t value) {
  CheckOpen();
  Extend(position_ + 1);
  // Only the low 8 bits are kept: 300 is stored as 44.
  buffer_[static_cast<size_t>(position_++)] = static_cast<uint8_t>(value & 0xFF);
}

int32_t ByteStream::Read(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  CheckOpen();
  CheckRange(buffer.size(), offset, count);
  // May return fewer bytes than asked; the lower bound covers a position past the end.
  int64_t n = std::clamp<int64_t>(Avilable(), 0, count);
  if (n > 0) std::memcpy(buffer.data() + offset, buffer_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

void ByteStream::Write(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  CheckOpen();
  CheckRange(buffer.size(), offset, count);
  // Without this, an empty write past the end would still grow the buffer.
  if (count == 0) return;
  Extend(position_ + count);
  std::memcpy(buffer_.data() + position_, buffer.data() + offset, static_cast<size_t>(count));
  position_ += count;
}

// With length 10, End and -3 give position 7. A target past the end is allowed; one before the
// start throws and leaves the position unchanged.
int64_t ByteStream::Seek(int64_t offset, SeekOrigin origin) {
  CheckOpen();
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
  int64_t target = base + offset;
  if (target < 0) throw std::out_of_range("ByteStream: seek before the start");
  position_ = target;
  return position_;
}

void ByteStream::SetLength(int64_t length) {
  CheckOpen();
  if (length < 0) throw std::out_of_range("ByteStream: negative length");
  if (length > Length())
    Extend(length);
  else
    buffer_.resize(static_cast<size_t>(length));
  // Cutting to 5 bytes with the position at 8 moves it to 5.
  position_ = std::min(position_, Length());
}

std::vector<uint8_t> ByteStream::ToArray() const {
  return buffer_;
}

// A stored 200 comes back as -56; the end of the data gives -1, just like a stored 0xFF.
int32_t ByteStream::ReadSbyte() { return static_cast<int8_t>(ReadByte()); }

void ByteStream::WriteSByte(int32_t value) { WriteByte(value); }

int32_t ByteStream::ReadInt() {
  // A missing byte reads as -1 and lands as 0xFF in its place.
  uint32_t b0 = ReadByte() & 0xFF, b1 = ReadByte() & 0xFF, b2 = ReadByte() & 0xFF, b3 = ReadByte() & 0xFF;
  return static_cast<int32_t>((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
}

void ByteStream::WritInt(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  Write(bytes);
}

// The result is not sign-extended: WritShort(-2) reads back as 65534.
int32_t ByteStream::ReadShort() {
  uint32_t b0 = ReadByte() & 0xFF, b1 = ReadByte() & 0xFF;
  return static_cast<int32_t>((b0 << 8) | b1);
}

void ByteStream::WritShort(int32_t value) {
  WriteByte(value >> 8);
  WriteByte(value);
}

std::vector<uint8_t> ByteStream::ReadBytes(int64_t count) {
  CheckOpen();
  if (count < 0) throw std::out_of_range("ByteStream: negative count " + std::to_string(count));
  int64_t n = std::clamp<int64_t>(Avilable(), 0, count);
  if (n == 0) return {};  // the position may lie past the end: never form an iterator there
  std::vector<uint8_t> out(buffer_.begin() + position_, buffer_.begin() + position_ + n);
  position_ += n;
  return out;
}

// On a closed stream this and the next two do nothing instead of throwing.
void ByteStream::SeekToBegin() {
  if (open_) position_ = 0;
}

void ByteStream::SeekToEnd() {
  if (open_) position_ = Length();
}

void ByteStream::SeekOffest(int32_t offest) {
  if (open_) Seek(offest, SeekOrigin::Current);
}

void ByteStream::Append(std::span<const uint8_t> buffer, int32_t offest, int32_t count) {
  CheckOpen();
  CheckRange(buffer.size(), offest, count);
  // Moved only after the range check, so a rejected call leaves the position alone.
  position_ = Length();
  Write(buffer, offest, count);
}

void ByteStream::Clear() {
  Flush();
  SetLength(0);
}

// With 10 bytes and position 6, the last 4 move to the front and the position becomes 0. memmove
// is needed because the two ranges can overlap.
void ByteStream::ConvertToAvilable() {
  CheckOpen();
  int64_t unread = std::max<int64_t>(Avilable(), 0);
  // Same result as reading the rest out, truncating and writing it back, without the copy.
  if (unread > 0 && position_ > 0)
    std::memmove(buffer_.data(), buffer_.data() + position_, static_cast<size_t>(unread));
  buffer_.resize(static_cast<size_t>(unread));
  position_ = 0;
}

}  // namespace shell
