/*
 * Turns the C-style argument array into strings and returns Main's exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "server/cmd/gorvik-server/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return gorvik::server::cmd::Main(args, std::cout, std::cerr);
}
