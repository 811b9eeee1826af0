#pragma once
// libcurl state of one request in flight; private to engine/io.

#include <curl/curl.h>

#include "engine/io/web_request.h"

namespace engine {

struct WebRequest::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  bool paused = false;  // a streamed body hit its limit; libcurl holds the refused write
  bool over_limit = false;  // the body went past the request's body limit
  long redirects = 0;       // followed so far
  size_t discarded = 0;     // body bytes of the current redirect response

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle must have left its multi handle before this runs.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

}  // namespace engine
