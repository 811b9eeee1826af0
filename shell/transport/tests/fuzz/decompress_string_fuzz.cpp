// libFuzzer: GZipUtil::DecompressString on arbitrary bytes. It must never crash, and whatever it
// accepts must be what zlib's one-shot uncompress makes of the same stream.

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "shell/transport/gzip_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  bool ok = true;
  try {
    out = shell::GZipUtil::DecompressString(std::span<const uint8_t>(data, size));
  } catch (const shell::GZipError&) {
    ok = false;
  }
  // zlib's own answer, with room for any expansion a fuzzer input can reach.
  const size_t room = size * 1100 + 64;
  std::unique_ptr<uint8_t[]> reference(new uint8_t[room]);
  uLongf reference_size = room;
  uLong used = size;
  int rc = uncompress2(reference.get(), &reference_size, data, &used);
  if (rc == Z_BUF_ERROR) return 0;  // did not fit; no verdict
  const bool reference_ok = rc == Z_OK;
  if (ok != reference_ok) std::abort();
  if (ok && (out.size() != reference_size || !std::equal(out.begin(), out.end(), reference.get()))) std::abort();
  return 0;
}
