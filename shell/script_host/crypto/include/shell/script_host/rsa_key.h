#pragma once
// RSA keys in the two text forms the content pipeline uses, on OpenSSL 3 EVP keys:
// - the public key as Base64 of a 148-byte CryptoAPI PUBLICKEYBLOB (little-endian modulus);
// - the key pair as an XML RSAKeyValue text (Modulus, Exponent, P, Q, DP, DQ, InverseQ, D; Base64,
//   big-endian).
// Every import throws CryptoError on malformed input. Stateless; safe from any thread.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/script_host/crypto_types.h"

namespace shell::omvek {

struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const;
};
using RsaKey = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// Standard Base64 with "=" fill. Decode throws CryptoError on any character outside the alphabet,
// misplaced fill or a length that is not a multiple of four.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
Bytes Base64Decode(std::string_view text);

RsaKey ImportPublicKeyBlob(std::span<const std::uint8_t> blob);
RsaKey ImportPublicKeyText(std::string_view base64);
RsaKey ImportXmlKeyPair(std::string_view xml);

// Public key blob of any RSA key (the modulus length decides the blob size: 148 bytes at 1024 bits).
Bytes ExportPublicKeyBlob(const EVP_PKEY* key);
std::string ExportPublicKeyText(const EVP_PKEY* key);
// Throws CryptoError when `key` holds no private part.
std::string ExportXmlKeyPair(const EVP_PKEY* key);

RsaKey GenerateRsaKey(int bits = 1024);

// RSASSA-PKCS1-v1_5 with SHA-1 over `data`; `sha` is reused when given, else a fresh context.
// Throws CryptoError when `key` cannot sign.
Bytes SignSha1(std::span<const std::uint8_t> data, EVP_PKEY* key, EVP_MD_CTX* sha = nullptr);

}  // namespace shell::omvek
