#pragma once
// Reading a whole file into one buffer with as few system calls as it takes.

#include <string>

namespace shell {

enum class ReadOutcome { Read, Missing, Failed };

// Missing: no such file, or no regular file at `path`. Failed: there is one but it cannot be read.
// `out` holds the content only after Read.
ReadOutcome ReadWholeFile(const std::string& path, std::string& out);

}  // namespace shell
