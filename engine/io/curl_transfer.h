#pragma once
// libcurl state of one request in flight; private to engine/io.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/body_sink.h"
#include "engine/io/web_request.h"

namespace engine {

class TransferThread;

struct WebRequest::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  bool paused = false;  // a streamed body hit its limit; libcurl holds the refused write
  bool over_limit = false;  // the body went past the request's body limit
  long redirects = 0;       // followed so far
  size_t discarded = 0;     // body bytes of the current redirect response

  // A request with a body sink runs on the transfer thread. While the thread holds the handle
  // (from TransferThread::Start until it lets go) the fields above are the thread's, and the
  // frame loop reads only `shared`; once it let go they are the frame loop's again.
  std::shared_ptr<BodySink> sink;
  TransferThread* thread = nullptr;
  size_t discard_limit = 0;  // the request's body limit, for redirect bodies
  std::string batch;         // body bytes not yet handed to the sink
  struct Shared {            // guarded by TransferThread::mutex_
    long code = 0;
    std::string status_line;
    WebRequest::Headers headers;
    bool head_changed = false;  // since the frame loop last copied the head
    int64_t received = 0;       // body bytes the sink took
    bool held = false;          // the thread has (or is about to have) the handle
    bool cancel = false;        // the frame loop wants it back
    bool finished = false;      // libcurl ended it (or the sink refused); `result` says how
    CURLcode result = CURLE_OK;
  } shared;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle must have left its multi handle before this runs.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

// Shared by the frame loop's and the transfer thread's callbacks.
bool IsRedirectCode(long code);
// Applies one raw header line: a status line starts a new response head.
void ApplyHeaderLine(std::string_view raw, long& code, std::string& status_line, WebRequest::Headers& headers);
std::optional<std::string> FindHeader(const WebRequest::Headers& headers, std::string_view name);
// Content-Length, -1 when missing or malformed.
int64_t ContentLength(const WebRequest::Headers& headers);

}  // namespace engine
