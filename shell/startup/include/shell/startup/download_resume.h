#pragma once
// The resumable downloader the scripts fetch content files with.
//
// A download appends to whatever the target file already holds, asking the server only for the
// bytes from the file's end on (HTTP Range), writes the bytes as they arrive and proves the
// finished file by the MD5 digest that ends the URL ("..._<32 upper-case hex>"). The transfer,
// the writes and the digest run on worker threads; the callbacks run on the frame loop.
// A finished file with the wrong digest is deleted and fetched again from the first byte, within a
// budget shared by every download of the component's life.
//
// Completion status passed to `_completeCallBack`:
//   0  the file is complete and its digest matches the URL
//   1  failure: a transport error or a response other than 200/206 was seen (even if the digest
//      then matched), the retry budget is spent, or the file could not be read back
//   2  the digest did not match: the file was deleted and a new attempt already started
//
// A transfer cut by a transport error before the file reached its expected size keeps what arrived
// and reports 1; the next download of the same path continues from there. So does a transfer that
// stalls (fewer than stallMinBytes in stallSeconds). Partial files also survive an ended app.
// Nothing past `totalLength` is ever written: a longer body counts as a digest mismatch at once.
// Redirects follow the web client's rule (same origin, or one it allows).
//
// Frame loop only. Callbacks are read from the fields at each use, so a second StartDown while a
// download runs makes the running one report to the new callbacks. A download of a path that
// another download (of any downloader) is writing takes the path over: the older one stops at its
// next frame without writing more and reports nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/task.h"

namespace engine {
class WebRequest;
}

namespace shell {

class DownloadResume : public engine::Component {
 public:
  // Called every frame while a response arrives: the in-flight request (its BytesReceived, and the
  // time since it was sent, give a speed) and the fraction of the file written so far.
  using ProgressCallback = std::function<void(const std::shared_ptr<engine::WebRequest>&, float)>;
  using CompleteCallBack = std::function<void(int32_t)>;

  static constexpr int32_t kRetryBudget = 10;
  static constexpr double kStallSeconds = 30;
  static constexpr int64_t kStallMinBytes = 1024;

  std::string TypeName() const override { return "DownloadResume"; }

  int32_t reTryTimes = kRetryBudget;
  std::string url;
  std::string filePath;
  int32_t totalLength = 0;
  ProgressCallback _progressCallback;
  CompleteCallBack _completeCallBack;
  // A transfer that brings fewer than stallMinBytes body bytes in stallSeconds of real time fails
  // (status 1, "downloadError: ..." on the log); 0 seconds turns the watch off. Read when a
  // transfer starts.
  double stallSeconds = kStallSeconds;
  int64_t stallMinBytes = kStallMinBytes;

  // Logs "download：<url>", stores the arguments and starts Down. Returns at once.
  void StartDown(std::string _url, std::string _filePath, int32_t _totalLength, ProgressCallback progressCallback,
                 CompleteCallBack completeCallBack);

  // The download frame task; runs at once up to its first suspension.
  engine::Task Down(std::string url, std::string filePath, int32_t totalLength);

  // Whether the piece of `_url` after its last '_' equals `md5` (exact, case-sensitive).
  static bool IsSameMd5(const std::string& _url, const std::string& md5);

  // Seconds of real frame time from the frame a downloader sent `request` to now, or to the frame
  // it completed; 0 for a request no downloader sent. With BytesReceived it gives a speed.
  static double ElapsedSeconds(const engine::WebRequest& request);
};

}  // namespace shell
