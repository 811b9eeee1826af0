#pragma once
// The conch-seal command line. Keys and secrets are read from files (--*-file options) or from the
// environment (CONCH_SEAL_PRIVATE_KEY, CONCH_SEAL_PUBLIC_KEY, CONCH_SEAL_CIPHER_KEY); no option
// takes a key value, and no command prints one. Run `conch-seal help` for the commands.

#include <ostream>
#include <span>
#include <string>

namespace conch_seal {

// Runs one command; returns the process exit code (0 success, 1 failed check, 2 usage or I/O error).
int RunSealTool(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace conch_seal
