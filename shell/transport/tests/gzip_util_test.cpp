/*
 * Checks zlib packing and inflating, both one-shot through GZipUtil and over one reused stream
 * through GZipInflater. Sample makes repeatable text from a seed, ZlibCompress packs it with zlib
 * itself as an independent producer, and AsText turns inflated bytes back into a string to
 * compare. Input that is not a whole zlib stream and output past the given limit must both end in
 * GZipError. The gigabyte case runs under a memory cap, so inflating everything first and checking
 * the size afterwards would show.
 */
#include "shell/transport/gzip_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "conch_testing/memory_limit.h"
#include "frame_server.h"

namespace shell {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ZlibCompress(const std::string& text, int level) {
  // compressBound is the worst case, so compress2 has room enough; it writes the real length back
  // into size, and the buffer is then cut to that.
  uLongf size = compressBound(text.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), level), Z_OK);
  out.resize(size);
  return out;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Appends whole words until the size is reached, so the text can run up to five bytes over (the
// longest words take six bytes in UTF-8). The same seed and size give the same text again, which
// the tests use to build a good and a damaged stream of one body.
std::string Sample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const std::string words[] = {"城市", "army ", "gold=", "{\"id\":", "42,", "\n"};
  while (s.size() < size) s += words[rng() % 6];
  return s;
}

TEST(GZipUtilTest, RoundTripsAndInflatesPlainZlib) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{70000}, size_t{3 << 20}}) {
    SCOPED_TRACE(size);
    std::string text = Sample(size, static_cast<unsigned>(size));
    Bytes packed = GZipUtil::CompressString(text);
    EXPECT_EQ(packed[0], 0x78);  // zlib header, default level
    EXPECT_EQ(AsText(GZipUtil::DecompressString(packed)), text);
    // Level 0 stores the text uncompressed, so the inflater meets stored blocks as well as packed
    // ones.
    for (int level : {0, 1, 9}) EXPECT_EQ(AsText(GZipUtil::DecompressString(ZlibCompress(text, level))), text);
  }
}

TEST(GZipUtilTest, RejectsWhatIsNotAWholeZlibStream) {
  Bytes good = GZipUtil::CompressString(Sample(5000, 1));
  Bytes corrupt = good;
  corrupt[corrupt.size() / 2] ^= 0x55;
  Bytes bad_checksum = good;
  // The last byte belongs to the Adler-32 trailer: the deflate data still decodes, and only the
  // checksum comparison can refuse it.
  bad_checksum.back() ^= 1;
  // The trailer is four bytes long, so cutting five also loses the end of the deflate data.
  Bytes truncated(good.begin(), good.end() - 5);

  // Raw deflate without the two-byte header.
  z_stream zs{};
  // Negative window bits make zlib write raw deflate, with neither header nor trailer.
  ASSERT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string text = "no header here";
  Bytes raw(256);
  zs.next_in = reinterpret_cast<Bytef*>(text.data());
  zs.avail_in = text.size();
  zs.next_out = raw.data();
  zs.avail_out = raw.size();
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  raw.resize(raw.size() - zs.avail_out);
  deflateEnd(&zs);

  struct Case {
    const char* name;
    Bytes data;
  };
  // The text case fails the header check: 'h', 'i' is 0x6869, or 26729, and a zlib header must be
  // a multiple of 31.
  for (const Case& c : {Case{"empty", {}}, Case{"corrupt", corrupt}, Case{"checksum", bad_checksum},
                        Case{"truncated", truncated}, Case{"raw deflate", raw}, Case{"text", {'h', 'i', '!'}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(GZipUtil::DecompressString(c.data), GZipError);
  }
}

// A stream that inflates to exactly the limit is whole; one byte more is refused, whatever the
// chunking inside (the limit falls inside and at the edge of the inflater's output chunks).
TEST(GZipUtilTest, InflatedSizeLimit) {
  struct Case {
    size_t inflated, limit;
    bool fits;
  };
  for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{1000, 1000, true}, Case{1001, 1000, false},
                        Case{256, 255, false}, Case{3 << 20, 3 << 20, true},
                        Case{(3 << 20) + 1, 3 << 20, false}, Case{5 << 20, 1 << 20, false}}) {
    SCOPED_TRACE(::testing::Message() << c.inflated << " bytes, limit " << c.limit);
    // Sample can overshoot, and cases such as 1000 against 1001 need the exact length, hence the
    // cut.
    const std::string text = Sample(c.inflated, 7).substr(0, c.inflated);
    const Bytes packed = GZipUtil::CompressString(text);
    if (c.fits) {
      EXPECT_EQ(AsText(GZipUtil::DecompressString(packed, c.limit)), text);
    } else {
      EXPECT_THROW(GZipUtil::DecompressString(packed, c.limit), GZipError);
    }
  }
  // The generated zero streams the transport tests send are whole zlib streams.
  for (size_t inflated : {size_t{0}, size_t{5}, size_t{(2 << 20) + 77}}) {
    EXPECT_EQ(GZipUtil::DecompressString(shell::testing::ZlibOfZeros(inflated)), Bytes(inflated, 0))
        << inflated;
  }
}

// A kilobyte-per-megabyte stream of a gigabyte is refused having held about the limit.
TEST(GZipUtilTest, InflatingAGigabyteStopsAtTheLimit) {
  const Bytes bomb = shell::testing::ZlibOfZeros(size_t{1} << 30);
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, [&]() -> std::string {
    try {
      GZipUtil::DecompressString(bomb, 16 << 20);
    } catch (const GZipError& e) {
      // An empty string means success to the runner. 16 << 20 is the 16777216 in the message, so
      // an error for some other reason is returned as a failure.
      return std::string(e.what()).find("more than 16777216 bytes") != std::string::npos ? "" : e.what();
    }
    return "inflated whole";
  });
  EXPECT_TRUE(run.ok) << run.failure;
  if (run.limit_applied) {
    EXPECT_LT(run.peak_rss_kib, 160 << 10);
  }
}

// One stream, body after body: each result is its own body's, a body that failed (corrupt,
// truncated, past the cap) leaves the stream clean for the next, and the cap holds every time.
TEST(GZipInflaterTest, ReusedStreamResetsAfterFailuresAndKeepsTheCap) {
  const std::string small = Sample(200, 3), large = Sample(400000, 4);
  Bytes corrupt = GZipUtil::CompressString(Sample(5000, 5));
  corrupt[corrupt.size() / 2] ^= 0x55;
  const Bytes whole = GZipUtil::CompressString(Sample(5000, 5));
  const Bytes truncated(whole.begin(), whole.end() - 7);
  struct Step {
    const char* name;
    Bytes data;
    size_t cap;
    std::string want;  // empty with `fails`
    bool fails;
  };
  const Step steps[] = {
      {"small", GZipUtil::CompressString(small), 1000, small, false},
      {"corrupt", corrupt, 1 << 20, "", true},
      {"small after corrupt", GZipUtil::CompressString(small), 1000, small, false},
      {"past the cap", GZipUtil::CompressString(large), 1000, "", true},
      {"large within its cap", GZipUtil::CompressString(large), large.size(), large, false},
      {"truncated", truncated, 1 << 20, "", true},
      {"at the cap after truncated", GZipUtil::CompressString(small), small.size(), small, false},
      {"one byte past the cap", GZipUtil::CompressString(small), small.size() - 1, "", true},
      {"empty", GZipUtil::CompressString(""), 0, "", false},
  };
  // One inflater serves all the steps, and their order matters: each failing step is followed by
  // one that must succeed, which would break if input, output or state were left over.
  GZipInflater inflater;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.fails) {
      EXPECT_THROW(inflater.Inflate(step.data, step.cap), GZipError);
    } else {
      const auto out = inflater.Inflate(step.data, step.cap);
      EXPECT_EQ(std::string(out.begin(), out.end()), step.want);
    }
  }
}

}  // namespace
}  // namespace shell
