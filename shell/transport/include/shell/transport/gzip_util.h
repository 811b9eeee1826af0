#pragma once
// zlib streams (RFC 1950: two-byte header, deflate data, Adler-32 trailer) for message bodies.
// Static, stateless, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace shell {

// A stream that is not a whole, valid zlib stream.
class GZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
