/*
 * Runs a small HTTPS login service on a thread of its own. The constructor makes a key and
 * certificate, writes the certificate out, builds the TLS server, registers the login handler and
 * binds before it starts the thread, so the port is known on return. Every failure path leaves
 * port_ at 0 or below, which Ok() reports. The destructor stops the server and waits for the
 * thread.
 */
#include "account_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace demo {

namespace {

// Two digits per digest byte, high half first: 0x0f gives "0f", and the 16 bytes of an MD5 give 32
// characters.
std::string LowerMd5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A self-signed certificate for 127.0.0.1, valid for a day.
X509* MakeCertificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  // X.509 counts versions from 0, so 2 is version 3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signed last, because the signature covers every field and extension set above.
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

}  // namespace

AccountServer::AccountServer(std::string salt, const std::filesystem::path& cert_file) : salt_(std::move(salt)) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = key ? MakeCertificate(key) : nullptr;
  if (!cert) return;
  if (FILE* out = std::fopen(cert_file.c_str(), "w")) {
    PEM_write_X509(out, cert);
    std::fclose(out);
  }
  server_ = std::make_unique<httplib::SSLServer>(cert, key);
  // The server's TLS context holds its own references, so ours can be dropped.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server_->is_valid()) return;

  auto mutex = std::make_shared<std::mutex>();
  server_->Post("/login.do", [this, mutex](const httplib::Request& req, httplib::Response& res) {
    static const char* const kFields[] = {"device_id", "client", "time", "sid", "code", "token", "hotVersion"};
    for (const char* field : kFields) {
      if (!req.has_param(field)) {
        res.status = 400;
        return;
      }
    }
    const std::string device = req.get_param_value("device_id");
    const std::string time = req.get_param_value("time");
    const long long sent = std::atoll(time.c_str());
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // With now at 1000, times 700 to 1300 pass. Text that is no number reads as 0 and fails as too
    // old.
    if (req.get_param_value("token") != LowerMd5(device + time + salt_) || sent < now - 300 || sent > now + 300) {
      res.status = 403;
      return;
    }
    int uid;
    {
      // httplib runs handlers on several pool threads, so the counter needs the lock.
      std::lock_guard lock(*mutex);
      uid = next_uid_++;
    }
    res.set_content("{\"uid\":\"demo-uid-" + std::to_string(uid) + "\",\"sid\":\"demo-sid-" + std::to_string(uid) +
                        "\",\"httpURI\":\"http://127.0.0.1/\",\"deviceID\":\"" + device + "\",\"code\":\"" +
                        req.get_param_value("code") + "\"}",
                    "application/json");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ > 0) thread_ = std::thread([this] { server_->listen_after_bind(); });
}

AccountServer::~AccountServer() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace demo
