#include "shell/script_host/util.h"

namespace shell {

std::unique_ptr<omvek::Signature> Util::sign;

void Util::Init(std::string_view key) {
  sign = std::make_unique<omvek::Signature>(key);
}

std::optional<omvek::Bytes> Util::VerifyRsa(std::span<const std::uint8_t> bytes) {
  // Before Init there is no key to trust, so nothing verifies.
  if (!sign) return std::nullopt;
  return sign->Verify(bytes);
}

}  // namespace shell
