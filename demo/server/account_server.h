#pragma once
// The demo's account service: HTTPS on loopback with a certificate made at start-up (its PEM is
// written for the client to trust), POST /login.do with the signed login form. A form whose
// token is not the lower-case MD5 of device_id, time and the shared salt, or whose time is more
// than five minutes off, is refused with 403; a good one gets the account record as JSON.

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace demo {

class AccountServer {
 public:
  // Listens on 127.0.0.1 (any free port) and writes the certificate to `cert_file`.
  AccountServer(std::string salt, const std::filesystem::path& cert_file);
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }

 private:
  const std::string salt_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  int next_uid_ = 100001;
  std::thread thread_;
};

}  // namespace demo
