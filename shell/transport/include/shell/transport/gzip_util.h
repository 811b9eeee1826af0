#pragma once
// zlib streams (RFC 1950: two-byte header, deflate data, Adler-32 trailer) for message bodies.
// GZipUtil is static and may be used from any thread; a GZipInflater belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace shell {

// A stream that is not a whole, valid zlib stream.
class GZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One inflate stream reused for body after body: it is reset before each, so a body that failed
// leaves nothing behind for the next. The result lives in a buffer of its own, valid until the
// next call; a buffer grown for a large body is let go on the next call.
class GZipInflater {
 public:
  GZipInflater();
  ~GZipInflater();
  GZipInflater(const GZipInflater&) = delete;
  GZipInflater& operator=(const GZipInflater&) = delete;

  // The inflated bytes of one zlib stream, under the rules of GZipUtil::DecompressString: the
  // header is required, the stream must end with a matching Adler-32, bytes after its end are
  // ignored, and one that inflates past `maxSize` throws GZipError having held at most about
  // `maxSize` bytes.
  std::span<const uint8_t> Inflate(std::span<const uint8_t> data, size_t maxSize);

 private:
  void Reserve(size_t capacity, size_t used);

  std::unique_ptr<z_stream_s> zs_;  // made on first use
  std::unique_ptr<uint8_t[]> buffer_;  // never zero-filled: inflate writes what is read back
  size_t capacity_ = 0;
};

class GZipUtil {
 public:
  // The text's UTF-8 bytes compressed at zlib's default level.
  static std::vector<uint8_t> CompressString(std::string_view rawData);
  // The inflated bytes of a zlib stream. The header is required and the stream must end (with a
  // matching Adler-32); anything else throws GZipError. Bytes after the stream's end are ignored.
  static std::vector<uint8_t> DecompressString(std::span<const uint8_t> data);
  // The same, but a stream that inflates to more than `maxSize` bytes throws GZipError as soon as
  // that is known, having held at most about `maxSize` bytes of output.
  static std::vector<uint8_t> DecompressString(std::span<const uint8_t> data, size_t maxSize);
};

}  // namespace shell
