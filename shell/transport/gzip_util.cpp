#include "shell/transport/gzip_util.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace shell {

std::vector<uint8_t> GZipUtil::CompressString(std::string_view rawData) {
  uLongf size = compressBound(static_cast<uLong>(rawData.size()));
  std::vector<uint8_t> out(size);
  int rc = compress2(out.data(), &size, reinterpret_cast<const Bytef*>(rawData.data()),
                     static_cast<uLong>(rawData.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw GZipError("CompressString: zlib error " + std::to_string(rc));
  out.resize(size);
  return out;
}

std::vector<uint8_t> GZipUtil::DecompressString(std::span<const uint8_t> data) {
  return DecompressString(data, SIZE_MAX);
}

std::vector<uint8_t> GZipUtil::DecompressString(std::span<const uint8_t> data, size_t maxSize) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw GZipError("DecompressString: inflateInit failed");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());

  std::vector<uint8_t> out;
  // Grow geometrically from a few times the input; chunking does not change the result.
  size_t chunk = std::clamp<size_t>(data.size() * 4, 256, 1 << 20);
  int rc = Z_OK;
  while (rc == Z_OK) {
    size_t used = out.size();
    // One byte of room past the cap tells a stream that ends exactly there from one that goes on.
    if (used > maxSize) break;
    if (maxSize - used < chunk) chunk = maxSize - used + 1;
    out.resize(used + chunk);
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(chunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    // Z_BUF_ERROR with output room left means the input ran out before the stream ended.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) rc = Z_OK;
    chunk = std::min<size_t>(chunk * 2, 1 << 24);
  }
  std::string message = zs.msg ? zs.msg : "";
  inflateEnd(&zs);
  if (out.size() > maxSize)
    throw GZipError("DecompressString: inflates to more than " + std::to_string(maxSize) + " bytes");
  if (rc != Z_STREAM_END)
    throw GZipError(rc == Z_BUF_ERROR ? "DecompressString: truncated zlib stream"
                                      : "DecompressString: corrupt zlib stream (" + message + ")");
  return out;
}

}  // namespace shell
