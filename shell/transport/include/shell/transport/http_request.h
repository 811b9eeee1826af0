#pragma once
// The HTTP channel to the game server: one binary message per POST.
//
// Request body (big-endian): length (2 bytes: 6 + data bytes, low 16 bits; session bytes are not
// counted), protocol (2), session length S (2), the session as ASCII (S), the data.
// Reply body: length L (2, unsigned, counting its 5 header bytes), protocol (2), result (1,
// signed), then L - 5 body bytes.
//
// The exchange runs on the engine's web requests (method "POST", content type
// "text/html;charset=UTF-8", no other header of ours), which progress in the input phase of each
// frame. Poll, called on the frame loop after that, finishes the exchanges that are done: a reply
// goes to receiveMsg as (reply protocol, {result}, body decoded as UTF-8). An exchange that fails
// (connection, a status other than 2xx, a reply shorter than 5 bytes or than its length, the
// time-out of kTimeoutSeconds, a reply past the web request's body limit, a redirect: the POST
// is never sent again) is logged without its body and reaches nobody.
//
// Frame loop only. Exchanges share nothing but receiveMsg.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/transport/receive_msg.h"

namespace engine {
class WebClient;
class WebRequest;
}  // namespace engine

namespace shell {

// The state of one exchange.
class HttpEntry {
 public:
  HttpEntry(std::shared_ptr<engine::WebRequest> request, int16_t protocol, std::optional<std::vector<uint8_t>> data,
            std::optional<std::string> session);

  std::shared_ptr<engine::WebRequest> request;
  int16_t protocol;
  int8_t result = 0;  // the reply's result byte once it has been read
  std::optional<std::vector<uint8_t>> data;
  std::optional<std::string> session;
};

class HttpRequest {
 public:
  static constexpr int32_t HTTP_SEND_HEAD_LEN = 6;
  static constexpr int32_t HTTP_RECEIVE_HEAD_LEN = 5;
  // Real seconds on the web client's clock from sending to the whole reply.
  static constexpr double kTimeoutSeconds = 30;
  // The most the 16-bit length fields can state: data beside the 6 header bytes, and a session.
  static constexpr size_t kMaxDataLength = 0xFFFF - HTTP_SEND_HEAD_LEN;
  static constexpr size_t kMaxSessionLength = 0xFFFF;

  // `client` must outlive this channel.
  HttpRequest(ReceiveMsg receiveMsg, engine::WebClient& client);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Starts one exchange and returns at once. Throws std::invalid_argument for a URL that is not
  // http:// or https:// with a host. Data longer than kMaxDataLength, or a session longer than
  // kMaxSessionLength, is refused with a log line and nothing is sent.
  void send(const std::string& url, int16_t protocol, std::optional<std::vector<uint8_t>> data,
            std::optional<std::string> session);
  // Finishes every exchange whose request is done, in the order they were sent.
  void Poll();
  size_t InFlight() const { return entries_.size(); }

  // The request body for one exchange.
  static std::string RequestBody(const HttpEntry& entry);

 private:
  void responseProcess(HttpEntry& entry);

  const ReceiveMsg receiveMsg;
  engine::WebClient& client_;
  std::vector<std::unique_ptr<HttpEntry>> entries_;  // in flight, oldest first
};

}  // namespace shell
