#pragma once
// Verifier of signed envelopes: a 128-byte RSASSA-PKCS1-v1_5 SHA-1 signature (1024-bit key,
// big-endian) followed by the payload it covers. No magic, no length field.
//
// Not thread-safe: one verification context is reused by every Verify. Use from one thread (the
// frame loop).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/script_host/crypto_types.h"
#include "shell/script_host/rsa_key.h"

namespace shell::omvek {

class Signature {
 public:
  static constexpr std::size_t kSignatureSize = 128;

  // `publicKey`: Base64 text of a CryptoAPI PUBLICKEYBLOB (RSA1). Throws CryptoError when the text
  // is not Base64 or the blob is not an RSA public key blob.
  explicit Signature(std::string_view publicKey);
  ~Signature();
  Signature(Signature&&) noexcept;
  Signature& operator=(Signature&&) noexcept;
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;

  // A fresh copy of the payload when the signature holds under the key; nullopt for data shorter
  // than 128 bytes, a wrong signature or a wrong key. Never throws for bad data, never logs.
  // Exactly 128 bytes with a valid signature over nothing gives an empty payload.
  std::optional<Bytes> Verify(std::span<const std::uint8_t> data);
  std::optional<Bytes> Verify(std::string_view data) { return Verify(AsBytes(data)); }
  // The same check without the copy: the payload as a view into `data`.
  std::optional<std::span<const std::uint8_t>> VerifiedPayload(std::span<const std::uint8_t> data);

  // The writer side: the signature `key_pair` makes over `payload`, then `payload`. `sha` is reused
  // when given. Throws CryptoError unless the key is a private 1024-bit RSA key.
  static Bytes Seal(std::span<const std::uint8_t> payload, EVP_PKEY* key_pair, EVP_MD_CTX* sha = nullptr);

 private:
  void Release() noexcept;

  RsaKey rsa;
  // Set up once: SHA-1 fetched and the key's verify operation with its padding, since setting
  // them up per call costs more than the RSA check of a small script.
  EVP_MD* sha1 = nullptr;
  EVP_PKEY_CTX* verifier = nullptr;
};

}  // namespace shell::omvek
