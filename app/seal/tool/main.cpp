/*
 * Passes the command-line arguments without the program name to RunSealTool, whose result becomes
 * the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "conch_seal/seal_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return conch_seal::RunSealTool(args, std::cout, std::cerr);
}
