// kvornxml: the command-line tool. See Commands.h for the commands.
#include "Commands.h"

#include <iostream>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  kvornxml::Args args(argv + 1, argv + argc);
  kvornxml::Streams io{&std::cin, &std::cout, &std::cerr};
  int rc = kvornxml::Main(args, io);
  std::cout.flush();
  return rc;
}
