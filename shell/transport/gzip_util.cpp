#include "shell/transport/gzip_util.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace shell {

namespace {

// A buffer above this is released before the next body rather than kept for the connection's life.
constexpr size_t kKeptBufferBytes = 256 << 10;

}  // namespace

GZipInflater::GZipInflater() = default;

GZipInflater::~GZipInflater() {
  if (zs_) inflateEnd(zs_.get());
}

void GZipInflater::Reserve(size_t capacity, size_t used) {
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (used > 0) std::memcpy(grown.get(), buffer_.get(), used);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

std::span<const uint8_t> GZipInflater::Inflate(std::span<const uint8_t> data, size_t maxSize) {
  if (!zs_) {
    auto zs = std::make_unique<z_stream>();
    if (inflateInit(zs.get()) != Z_OK) throw GZipError("DecompressString: inflateInit failed");
    zs_ = std::move(zs);
  } else if (inflateReset(zs_.get()) != Z_OK) {
    throw GZipError("DecompressString: inflateReset failed");
  }
  if (capacity_ > kKeptBufferBytes) {
    buffer_.reset();
    capacity_ = 0;
  }
  zs_->next_in = const_cast<Bytef*>(data.data());
  zs_->avail_in = static_cast<uInt>(data.size());

  // One byte of room past the cap tells a stream that ends exactly there from one that goes on.
  const size_t room_limit = maxSize == SIZE_MAX ? SIZE_MAX : maxSize + 1;
  // Grow geometrically from a few times the input; chunking does not change the result.
  const size_t first = std::min(std::clamp<size_t>(data.size() * 4, 256, 1 << 20), room_limit);
  if (capacity_ < first) Reserve(first, 0);
  size_t used = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (used == capacity_) {
      if (capacity_ >= room_limit) break;
      Reserve(std::min(std::max<size_t>(capacity_ * 2, 256), room_limit), used);
    }
    const size_t room = std::min<size_t>(capacity_ - used, UINT_MAX);
    zs_->next_out = buffer_.get() + used;
    zs_->avail_out = static_cast<uInt>(room);
    // Z_FINISH: the whole input is here, so zlib need not keep a window copy of the output.
    rc = inflate(zs_.get(), Z_FINISH);
    used += room - zs_->avail_out;
    // Z_BUF_ERROR with output room left means the input ran out before the stream ended.
    if (rc == Z_BUF_ERROR && zs_->avail_out == 0) rc = Z_OK;
  }
  if (used > maxSize)
    throw GZipError("DecompressString: inflates to more than " + std::to_string(maxSize) + " bytes");
  if (rc != Z_STREAM_END)
    throw GZipError(rc == Z_BUF_ERROR ? "DecompressString: truncated zlib stream"
                                      : "DecompressString: corrupt zlib stream (" +
                                            std::string(zs_->msg ? zs_->msg : "") + ")");
  return {buffer_.get(), used};
}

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
  thread_local GZipInflater inflater;
  const std::span<const uint8_t> out = inflater.Inflate(data, maxSize);
  return {out.begin(), out.end()};
}

}  // namespace shell
