#pragma once
// The thread that runs transfers whose body goes to a sink, on a libcurl multi handle of its own,
// so neither the frame rate nor the frame loop's work paces them; private to engine/io.
//
// The frame loop hands a transfer over (Start), reads what the thread published (Read) and gets
// it back once libcurl ended it or by asking (Cancel). The thread touches only the transfer's
// libcurl state and its sink, never the request.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "curl_transfer.h"

namespace engine {

class TransferThread {
 public:
  // `frame_multi` is woken (curl_multi_wakeup) when there is news the frame loop has not read.
  explicit TransferThread(CURLM* frame_multi);
  // Every transfer must have been taken back (Cancel) or have finished before.
  ~TransferThread();
  TransferThread(const TransferThread&) = delete;
  TransferThread& operator=(const TransferThread&) = delete;

  // Frame loop: the thread takes the handle; the published head starts over.
  void Start(WebRequest::Transfer& transfer);
  // Frame loop: returns once the thread holds the transfer no more, stopping it if it runs.
  void Cancel(WebRequest::Transfer& transfer);

  struct Snapshot {
    bool head_changed = false;
    long code = 0;
    std::string status_line;
    WebRequest::Headers headers;  // filled when head_changed
    int64_t received = 0;
    bool finished = false;  // the handle is the frame loop's again
    CURLcode result = CURLE_OK;
  };
  // Frame loop: what the thread published for `transfer`.
  Snapshot Read(WebRequest::Transfer& transfer);
  // Frame loop: whether anything was published since the last ClearNews.
  bool HasNews();
  void ClearNews();

 private:
  void Run();
  void Publish();  // with mutex_ held
  void Finish(WebRequest::Transfer& transfer, CURLcode result);
  // Hands the batched body bytes to the sink; false when it refused them.
  bool Flush(WebRequest::Transfer& transfer);
  static size_t OnBody(char* data, size_t size, size_t count, void* transfer);
  static size_t OnHeader(char* data, size_t size, size_t count, void* transfer);

  CURLM* const frame_multi_;
  CURLM* const multi_;
  std::mutex mutex_;  // guards every Transfer::shared, and the members below down to `news_`
  std::condition_variable released_;
  std::vector<WebRequest::Transfer*> starting_;
  std::vector<WebRequest::Transfer*> running_;
  bool stopping_ = false;
  bool news_ = false;
  std::thread thread_;
};

}  // namespace engine
