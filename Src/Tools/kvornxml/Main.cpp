// kvornxml: the command-line tool. See Commands.h for the commands.
#include "Commands.h"

#include <cerrno>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  kvornxml::Args args(argv + 1, argv + argc);
  kvornxml::Streams io{&std::cin, &std::cout, &std::cerr};
  errno = 0;
  int rc = kvornxml::Main(args, io);
  std::cout.flush();
  // Output that did not arrive (a full disk, a closed pipe) is a failure, not a success.
  if (!std::cout) {
    std::cerr << "kvornxml: cannot write standard output"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    if (rc == kvornxml::kExitOk)
      rc = kvornxml::kExitFailed;
  }
  return rc;
}
