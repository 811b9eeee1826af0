/*
 * Sends binary messages as HTTP POSTs and hands decoded replies to a callback. send frames the
 * message and keeps an entry for it; Poll must be called repeatedly, as it is what picks up
 * finished requests and decodes them. A failed request or malformed reply is logged and dropped
 * without reaching the callback.
 */
#include "shell/transport/http_request.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"
#include "engine/core/utf8.h"

namespace shell {

namespace {

constexpr std::string_view kContentType = "text/html;charset=UTF-8";

void PutShort(std::string& out, int32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

bool IsHttpUrl(const std::string& url) {
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t host = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
  return host > 0 && url.size() > host && url[host] != '/' && url[host] != '?' && url[host] != '#';
}

}  // namespace

HttpEntry::HttpEntry(std::shared_ptr<engine::WebRequest> request, int16_t protocol,
                     std::optional<std::vector<uint8_t>> data, std::optional<std::string> session)
    : request(std::move(request)), protocol(protocol), data(std::move(data)), session(std::move(session)) {}

HttpRequest::HttpRequest(ReceiveMsg receiveMsg, engine::WebClient& client)
    : receiveMsg(std::move(receiveMsg)), client_(client) {}

// Requests still in flight are aborted, since no Poll will collect them.
HttpRequest::~HttpRequest() {
  for (auto& entry : entries_) entry->request->Abort();
}

// Writes total length, protocol and session length as 16-bit values, high byte first, then session
// and data. The first field counts the header and the data but not the session: 10 data bytes and
// a 5-byte session give HTTP_SEND_HEAD_LEN + 10 and 5.
std::string HttpRequest::RequestBody(const HttpEntry& entry) {
  const size_t dataLength = entry.data ? entry.data->size() : 0;
  // Each non-ASCII byte becomes one '?', so the size stays what send checked.
  std::string session;
  if (entry.session)
    for (unsigned char c : *entry.session) session += c < 0x80 ? static_cast<char>(c) : '?';
  std::string body;
  body.reserve(HTTP_SEND_HEAD_LEN + session.size() + dataLength);
  PutShort(body, static_cast<int32_t>(HTTP_SEND_HEAD_LEN + dataLength));
  PutShort(body, entry.protocol);
  PutShort(body, static_cast<int32_t>(session.size()));
  body += session;
  if (entry.data) body.append(entry.data->begin(), entry.data->end());
  return body;
}

void HttpRequest::send(const std::string& url, int16_t protocol, std::optional<std::vector<uint8_t>> data,
                       std::optional<std::string> session) {
  if (!IsHttpUrl(url)) throw std::invalid_argument("sendHttp: not an http(s) URL: " + url);
  // Both length fields are 16 bits wide: a longer message would go out with a wrapped length.
  const size_t dataLength = data ? data->size() : 0;
  const size_t sessionLength = session ? session->size() : 0;
  // An oversized message is logged and dropped, whereas a bad URL throws.
  if (dataLength > kMaxDataLength || sessionLength > kMaxSessionLength) {
    engine::Log::Warning("HttpRequest " + std::to_string(protocol) + " refused: " + std::to_string(dataLength) +
                         " data bytes and " + std::to_string(sessionLength) +
                         " session bytes do not fit the 16-bit length fields");
    return;
  }
  // The entry starts without a request because RequestBody reads the message from the entry.
  auto entry = std::make_unique<HttpEntry>(nullptr, protocol, std::move(data), std::move(session));
  entry->request = engine::WebRequest::Post(url, RequestBody(*entry), kContentType);
  entry->request->SetTimeout(kTimeoutSeconds);
  client_.Send(entry->request);
  entries_.push_back(std::move(entry));
}

void HttpRequest::Poll() {
  // Take the finished ones out first: receiveMsg may send again.
  std::vector<std::unique_ptr<HttpEntry>> done;
  // The stable partition keeps both groups in sending order, so replies found in one Poll are
  // handled in that order.
  auto still = std::stable_partition(entries_.begin(), entries_.end(),
                                     [](const auto& e) { return !e->request->IsDone(); });
  std::move(still, entries_.end(), std::back_inserter(done));
  entries_.erase(still, entries_.end());
  for (auto& entry : done) responseProcess(*entry);
}

void HttpRequest::responseProcess(HttpEntry& entry) {
  const engine::WebRequest& request = *entry.request;
  auto fail = [&](const std::string& why) {
    engine::Log::Warning("HttpRequest " + std::to_string(entry.protocol) + " failed: " + why);
  };
  if (request.Result() != engine::WebResult::Success) return fail(request.Error());
  if (request.ResponseCode() < 200 || request.ResponseCode() > 299)
    return fail("HTTP status " + std::to_string(request.ResponseCode()));
  std::string_view reply = request.Bytes();
  if (reply.size() < static_cast<size_t>(HTTP_RECEIVE_HEAD_LEN))
    return fail("reply of " + std::to_string(reply.size()) + " bytes has no header");
  // char may be signed; without the cast a byte of 0x80 or more would spoil the values built from
  // it.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(reply[i]); };
  const size_t length = (byte(0) << 8) | byte(1);
  const int16_t protocol = static_cast<int16_t>((byte(2) << 8) | byte(3));
  entry.result = static_cast<int8_t>(byte(4));
  // The length counts the header, so a smaller value would make the subtraction below wrap. Bytes
  // beyond the stated length are ignored.
  if (length < static_cast<size_t>(HTTP_RECEIVE_HEAD_LEN) || length > reply.size())
    return fail("reply length " + std::to_string(length) + " does not fit its " + std::to_string(reply.size()) +
                " bytes");
  auto body = reply.substr(HTTP_RECEIVE_HEAD_LEN, length - HTTP_RECEIVE_HEAD_LEN);
  std::string text =
      engine::Utf8Text(body);
  // Passes on the protocol number found in the reply, not the one that was sent.
  if (receiveMsg) receiveMsg(protocol, {entry.result}, text);
}

}  // namespace shell
