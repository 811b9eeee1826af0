#pragma once
// The writer side of signed envelopes, and a text cipher on 64-bit words.
//
// Sealing needs a private key, which is never part of the app: whoever seals hands the XML
// RSAKeyValue text to SetRSA (or passes a key to Sign). Frame loop only (SetRSA is static state).

#include <openssl/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/script_host/crypto_types.h"
#include "shell/script_host/rsa_key.h"

namespace shell {

class FileDecrypt {
 public:
  static constexpr std::int64_t DELTA = 2654435769;
  static constexpr std::size_t MIN_LENGTH = 32;
  static constexpr char SPECIAL_CHAR = '\0';

  // The script key text (a build setting).
  static const std::string XXTEA_KEY;

  // Envelope of `bytes`: the SHA-1 RSA signature made with `rsa` (GetRSA when null), then `bytes`.
  // `sha` is reused when given. Throws omvek::CryptoError when there is no usable key.
  static omvek::Bytes Sign(std::span<const std::uint8_t> bytes, EVP_MD_CTX* sha = nullptr,
                           EVP_PKEY* rsa = nullptr);
  // Sign of XXTEA.Encrypt(bytes, XXTEA_KEY): the form of a script file or content bundle.
  static omvek::Bytes SignXXTEA(std::span<const std::uint8_t> bytes, EVP_MD_CTX* sha = nullptr,
                                EVP_PKEY* rsa = nullptr);

  // A new key pair from the XML key text given to SetRSA; throws omvek::CryptoError when none was
  // given or it does not parse.
  static omvek::RsaKey GetRSA();
  static void SetRSA(std::string xmlKeyPair);

  // Text -> lower-case hexadecimal digits, 16 per 64-bit word; the text is NUL-filled to at least
  // MIN_LENGTH characters first, the key likewise (its first 32 UTF-8 bytes are used).
  static std::string Encrypt(std::string_view data, std::string_view key);
  // Blank `data` comes back unchanged. Throws omvek::CryptoError for a non-hexadecimal group, for
  // non-blank text shorter than 16 characters and when every deciphered byte is zero.
  // A wrong key is not detected. Trailing NUL characters of the original text are lost.
  static std::string Decrypt(std::string_view data, std::string_view key);

  static std::vector<std::int64_t>& TEAEncrypt(std::vector<std::int64_t>& data,
                                               const std::vector<std::int64_t>& key);
  static std::vector<std::int64_t>& TEADecrypt(std::vector<std::int64_t>& data,
                                               const std::vector<std::int64_t>& key);
  // Bytes, zero-filled to a multiple of 8, as little-endian words.
  static std::vector<std::int64_t> ToLongArray(std::span<const std::uint8_t> data);
  // Hexadecimal text in groups of 16 (either case); a trailing partial group is ignored.
  static std::vector<std::int64_t> ToLongArray(std::string_view data);
  // Little-endian bytes of the words with every trailing zero byte removed.
  static omvek::Bytes ToByteArray(const std::vector<std::int64_t>& data);
  static std::string ToHexString(const std::vector<std::int64_t>& data);
};

}  // namespace shell
