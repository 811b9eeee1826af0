/*
 * Checks and builds envelopes that hold an RSA signature of the payload's SHA-1 digest, followed
 * by the payload itself. The constructor prepares one verification context from the key text, and
 * each later check reuses it with the same digest object. Sealing is separate: it takes a key pair
 * from the caller and touches none of that state.
 */
#include "shell/script_host/signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <utility>

namespace shell::omvek {

Signature::Signature(std::string_view publicKey) : rsa(ImportPublicKeyText(publicKey)) {
  sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  verifier = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa.get(), nullptr);
  const bool ready = sha1 && verifier && EVP_PKEY_verify_init(verifier) > 0 &&
                     EVP_PKEY_CTX_set_rsa_padding(verifier, RSA_PKCS1_PADDING) > 0 &&
                     EVP_PKEY_CTX_set_signature_md(verifier, sha1) > 0;
  ERR_clear_error();
  // The destructor does not run when a constructor throws, so whichever of the two handles was
  // obtained must be freed here.
  if (!ready) {
    Release();
    throw CryptoError("Signature: cannot set up SHA-1 RSA verification with this key");
  }
}

Signature::~Signature() { Release(); }

// Leaves both handles null, and OpenSSL's free functions accept null, so a repeated call or one on
// a moved-from object does nothing.
void Signature::Release() noexcept {
  EVP_PKEY_CTX_free(std::exchange(verifier, nullptr));
  EVP_MD_free(std::exchange(sha1, nullptr));
}

Signature::Signature(Signature&& other) noexcept
    : rsa(std::move(other.rsa)),
      sha1(std::exchange(other.sha1, nullptr)),
      verifier(std::exchange(other.verifier, nullptr)) {}

Signature& Signature::operator=(Signature&& other) noexcept {
  if (this != &other) {
    Release();
    rsa = std::move(other.rsa);
    sha1 = std::exchange(other.sha1, nullptr);
    verifier = std::exchange(other.verifier, nullptr);
  }
  return *this;
}

std::optional<std::span<const std::uint8_t>> Signature::VerifiedPayload(std::span<const std::uint8_t> data) {
  // The null test covers a moved-from object, which rejects all data instead of handing OpenSSL a
  // null context.
  if (data.size() < kSignatureSize || !verifier) return std::nullopt;
  const std::span<const std::uint8_t> signature = data.first(kSignatureSize);
  const std::span<const std::uint8_t> payload = data.subspan(kSignatureSize);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  // EVP_PKEY_verify can return 0 or a negative value on failure, so only an exact 1 counts as
  // valid.
  const bool ok = EVP_Digest(payload.data(), payload.size(), digest, &digest_size, sha1, nullptr) == 1 &&
                  EVP_PKEY_verify(verifier, signature.data(), signature.size(), digest, digest_size) == 1;
  // A failed check leaves entries in the thread's error queue that would confuse later callers.
  ERR_clear_error();
  if (!ok) return std::nullopt;
  // This is a view into the caller's data, usable only while that buffer lives; Verify makes a
  // copy.
  return payload;
}

std::optional<Bytes> Signature::Verify(std::span<const std::uint8_t> data) {
  const auto payload = VerifiedPayload(data);
  if (!payload) return std::nullopt;
  return Bytes(payload->begin(), payload->end());
}

Bytes Signature::Seal(std::span<const std::uint8_t> payload, EVP_PKEY* key_pair, EVP_MD_CTX* sha) {
  Bytes envelope = SignSha1(payload, key_pair, sha);
  // The signature is as long as the key's modulus: a 2048-bit key gives 256 bytes, which would
  // move the payload away from the offset where VerifiedPayload looks for it.
  if (envelope.size() != kSignatureSize) {
    throw CryptoError("sealing needs a 1024-bit RSA key (this one makes " + std::to_string(envelope.size()) +
                      "-byte signatures)");
  }
  envelope.insert(envelope.end(), payload.begin(), payload.end());
  return envelope;
}

}  // namespace shell::omvek
