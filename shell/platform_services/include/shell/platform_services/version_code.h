#pragma once
// The app's version code as the account service reads it: the first three dot-separated fields
// a.b.c of the version text as a * 1000000 + b * 1000 + c, in 64 bits. A missing field counts 0;
// a field that is not a decimal number (or does not fit) counts 0 and writes one error line.

#include <cstdint>
#include <string>

namespace shell {

int64_t VersionCode(const std::string& version);

}  // namespace shell
