/*
 * Turns the program's arguments into at most one picture path. Arguments are taken in order and
 * the first that decides the outcome ends the process, so a caller gets a result back only when
 * the program should go on to run.
 */
#include "platform/host/sdl/sdl_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef ROTALUNE_VERSION
#error "ROTALUNE_VERSION comes from the build (the project's version)"
#endif

namespace sdlhost {
namespace {

const char kUsage[] =
    "usage: rotalune [FILE]\n"
    "       rotalune --help | --version\n";

const char kHelp[] =
    "\n"
    "Paints four copies of a picture, each moving its own way, fifty times a second.\n"
    "Without FILE it asks for a picture first; with FILE it starts with that one (and\n"
    "asks, saying why, when FILE cannot be opened).\n"
    "\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Quit with Ctrl+Q (or Super+Q), the window's close box, or SIGTERM.\n";

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "rotalune: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

}  // namespace

Options ReadOptions(const std::vector<std::string>& args) {
  Options options;
  bool optionsEnd = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      // Later arguments are not looked at, so a mistake after --help still exits 0.
      std::exit(0);
    } else if (!optionsEnd && a == "--version") {
      std::printf("rotalune %s\n", ROTALUNE_VERSION);
      std::exit(0);
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to get here and counts as a FILE, as does anything after "--".
      Refuse("unknown option '" + a + "'");
    } else if (!options.file.empty()) {
      Refuse("one FILE at most ('" + options.file + "', then '" + a + "')");
    } else if (a.empty()) {
      Refuse("FILE is empty");
    } else {
      // Absolute, so that it names the same file whatever the chooser's folder.
      std::error_code error;
      std::filesystem::path path = std::filesystem::absolute(a, error);
      // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without asking the disk.
      // If no absolute path can be made, the argument is kept as typed.
      options.file = error ? a : path.lexically_normal().string();
    }
  }
  return options;
}

}  // namespace sdlhost
