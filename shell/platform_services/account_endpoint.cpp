/*
 * Picks the login URL for a run, starting from the build's host and replacing it only when the
 * environment names a loopback server. FromEnvironment reads the variables, and LoopbackLoginUrl
 * works on the text alone: it splits scheme, host and port, checks them and rebuilds the URL. The
 * CA file is read only once an override is accepted, so it cannot change which certificates count
 * for the build's host.
 */
#include "shell/platform_services/account_endpoint.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "conch/settings.h"
#include "engine/core/log.h"

namespace shell {

namespace {

bool IsLoopbackAddress(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool IsPort(const std::string& text) {
  // Five characters at most keep atoi within int: 99999 still converts and then fails the range
  // test.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int port = std::atoi(text.c_str());
  return port > 0 && port < 65536;
}

}  // namespace

std::optional<std::string> AccountEndpoint::LoopbackLoginUrl(const std::string& value) {
  std::string scheme = "https";
  std::string rest = value;
  if (size_t sep = value.find("://"); sep != std::string::npos) {
    scheme = value.substr(0, sep);
    rest = value.substr(sep + 3);
    if (scheme != "http" && scheme != "https") return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest;
  std::string port;
  // IPv6 needs brackets: "[::1]:9000" gives host "::1" and port "9000", while a bare "::1" splits
  // at its last colon into host ":" and is refused.
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    std::string tail = rest.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return std::nullopt;
      port = tail.substr(1);
    }
  } else if (size_t colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (!IsLoopbackAddress(host)) return std::nullopt;
  if (rest.find_first_of("/?#@ ") != std::string::npos) return std::nullopt;
  if (!port.empty() && !IsPort(port)) return std::nullopt;
  return scheme + "://" + rest + "/login.do";
}

AccountEndpoint AccountEndpoint::FromEnvironment() {
  AccountEndpoint endpoint{"https://" + std::string(conch::settings::account_host) + "/login.do", {}};
  const char* host = std::getenv("CONCH_ACCOUNT_HOST");
  if (!host || !*host) return endpoint;
  if (auto url = LoopbackLoginUrl(host)) {
    endpoint.login_url = *url;
    if (const char* ca = std::getenv("CONCH_ACCOUNT_CA_FILE"); ca && *ca) endpoint.ca_file = ca;
    engine::Log::Info("SdkManager: account service at " + endpoint.login_url);
  } else {
    engine::Log::Error("SdkManager: CONCH_ACCOUNT_HOST ignored: only a loopback address may replace the account host");
  }
  return endpoint;
}

}  // namespace shell
