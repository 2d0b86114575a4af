// The desktop program's command line. The program's own main ignores its arguments, so the host
// reads them (host::CommandLineArguments) when it is made.
#pragma once

#include <string>
#include <vector>

namespace sdlhost {

struct Options {
  std::string file;  // a picture to show first, instead of asking for one; empty for none
};

// Reads `args` (args[0] is the program). --help and --version print to standard output and exit
// 0; an option it does not know, or a second FILE, prints the usage to standard error and exits 2.
Options ReadOptions(const std::vector<std::string>& args);

}  // namespace sdlhost
