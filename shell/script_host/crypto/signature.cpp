#include "shell/script_host/signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <utility>

namespace shell::omvek {

Signature::Signature(std::string_view publicKey)
    : rsa(ImportPublicKeyText(publicKey)), sha(EVP_MD_CTX_new()) {
  if (!sha) throw CryptoError("Signature: out of memory");
}

Signature::~Signature() {
  EVP_MD_CTX_free(sha);
}

Signature::Signature(Signature&& other) noexcept
    : rsa(std::move(other.rsa)), sha(std::exchange(other.sha, nullptr)) {}

Signature& Signature::operator=(Signature&& other) noexcept {
  if (this != &other) {
    rsa = std::move(other.rsa);
    EVP_MD_CTX_free(sha);
    sha = std::exchange(other.sha, nullptr);
  }
  return *this;
}

std::optional<Bytes> Signature::Verify(std::span<const std::uint8_t> data) {
  if (data.size() < kSignatureSize || !rsa || !sha) return std::nullopt;
  const std::span<const std::uint8_t> signature = data.first(kSignatureSize);
  const std::span<const std::uint8_t> payload = data.subspan(kSignatureSize);
  EVP_PKEY_CTX* pctx = nullptr;
  const bool ok =
      EVP_DigestVerifyInit(sha, &pctx, EVP_sha1(), nullptr, rsa.get()) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
      EVP_DigestVerify(sha, signature.data(), signature.size(), payload.data(), payload.size()) == 1;
  // A failed check leaves entries in the thread's error queue that would confuse later callers.
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return Bytes(payload.begin(), payload.end());
}

Bytes Signature::Seal(std::span<const std::uint8_t> payload, EVP_PKEY* key_pair, EVP_MD_CTX* sha) {
  Bytes envelope = SignSha1(payload, key_pair, sha);
  if (envelope.size() != kSignatureSize) {
    throw CryptoError("sealing needs a 1024-bit RSA key (this one makes " + std::to_string(envelope.size()) +
                      "-byte signatures)");
  }
  envelope.insert(envelope.end(), payload.begin(), payload.end());
  return envelope;
}

}  // namespace shell::omvek
