#pragma once
// The configuration verifier: the Signature that checks content version files, built at start-up
// from the build's config public key. Frame loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "shell/script_host/signature.h"

namespace shell {

class Util {
 public:
  // Replaces `sign` with a verifier built from `key` (Base64 PUBLICKEYBLOB). Throws
  // omvek::CryptoError for a bad key and then leaves the earlier verifier in place.
  static void Init(std::string_view key);

  // The payload of a genuine envelope, else nullopt; nullopt too while Init has not run.
  static std::optional<omvek::Bytes> VerifyRsa(std::span<const std::uint8_t> bytes);
  static std::optional<omvek::Bytes> VerifyRsa(std::string_view bytes) {
    return VerifyRsa(omvek::AsBytes(bytes));
  }

  static std::unique_ptr<omvek::Signature> sign;
};

}  // namespace shell
