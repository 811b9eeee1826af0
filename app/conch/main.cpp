/*
 * Turns the command line into one of three actions: print the usage, write the Lua stubs, or run a
 * package through RunHost. The words after "run" go to ParseRunOptions on top of the defaults set
 * here, and an empty command line acts like a bare "run". A bad command line ends with 2.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fstream>
#include <iostream>

#include "host.h"
#include "lua/runtime.h"
#include "shell/script_host/gen_config.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::printf("%s\n", conch::RunUsage());
    return 0;
  }
  if (!args.empty() && args[0] == "stubs") {
    // Lua annotation stubs of the whole Lua surface, for editors: conch stubs [FILE]
    luab::RuntimeOptions runtime_options;
    runtime_options.exposure = shell::ScriptExposure();
    luab::Runtime runtime(std::move(runtime_options));
    if (args.size() > 1) {
      std::ofstream out(args[1]);
      runtime.WriteAnnotations(out);
      // A failed open leaves the stream in a failed state as well, so this one test reports it
      // too.
      if (!out) {
        std::fprintf(stderr, "conch: cannot write %s\n", args[1].c_str());
        return 2;
      }
    } else {
      runtime.WriteAnnotations(std::cout);
    }
    return 0;
  }
  // The command word is dropped because ParseRunOptions expects nothing but flag and value pairs.
  if (!args.empty() && args[0] == "run") args.erase(args.begin());
  else if (!args.empty()) {
    std::fprintf(stderr, "conch: unknown command \"%s\"\n%s\n", args[0].c_str(), conch::RunUsage());
    return 2;
  }

  conch::RunOptions defaults;
  // With no package named, run the demo package built with this binary.
  const char* package_env = std::getenv("CONCH_PACKAGE");
  // An empty CONCH_PACKAGE counts as unset.
  defaults.package = package_env && *package_env ? package_env : CONCH_DEMO_PACKAGE;
  auto parsed = conch::ParseRunOptions(args, defaults);
  if (!parsed.options) {
    std::fprintf(stderr, "conch: %s\n%s\n", parsed.error.c_str(), conch::RunUsage());
    return 2;
  }
  return conch::RunHost(*parsed.options, stdout);
}
