#pragma once
// Where the login form goes: https://<account_host build setting>/login.do, peers verified
// against the system's trust store.
//
// CONCH_ACCOUNT_HOST may name another endpoint for a run, but only on a loopback address
// ("http://127.0.0.1:8443", "https://[::1]:9000", "localhost:8443"; without a scheme, https), so
// a test can point the client at its own server; anything else is refused with one log line and
// the build's host is used. With such an override CONCH_ACCOUNT_CA_FILE may name a PEM file whose
// certificates are then the only trusted ones (a test's own certificate); the peer is still
// verified.

#include <optional>
#include <string>

namespace shell {

struct AccountEndpoint {
  std::string login_url;
  std::string ca_file;  // empty: the system's trust store

  // The build's endpoint, with the environment's override applied as above.
  static AccountEndpoint FromEnvironment();
  // The override's login URL, or nothing when `host` does not name a loopback endpoint.
  static std::optional<std::string> LoopbackLoginUrl(const std::string& host);
};

}  // namespace shell
