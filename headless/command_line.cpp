// rotalune-headless: the real program on the headless host, driven by a script.
//
//   rotalune-headless [--screen WxH] [--aqua-menus yes|no] SCRIPT    (SCRIPT may be -)
//
// The options belong to the host; the program's own main still ignores its arguments, so the
// script host is made from the process's command line when the toolbox first needs a host.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "headless/player.h"
#include "platform/test_hooks.h"

namespace {

constexpr const char* kUsage = "usage: rotalune-headless [--screen WxH] [--aqua-menus yes|no] SCRIPT\n";

// Ends the process with the same status as a script that does not parse, so a caller cannot tell
// the two apart by status alone. Being noreturn, it lets the parsing below go on without error
// paths.
[[noreturn]] void Usage(const std::string& message) {
  std::fprintf(stderr, "rotalune-headless: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  std::exit(runner::kBadScript);
}

[[noreturn]] void Help() {
  std::fputs(kUsage, stdout);
  std::fputs("\n"
             "Runs Rotalune on an in-memory screen with a virtual clock, driven by SCRIPT (a file, or -\n"
             "for standard input), one step a line.\n"
             "\n"
             "  --screen WxH           the screen's size (1024x768; at least 640x480)\n"
             "  --aqua-menus yes|no    whether the menus take the layout with the application menu\n"
             "  --help                 this text\n"
             "  --version              the version\n",
             stdout);
  std::exit(0);
}

}  // namespace

// Goes through the arguments once, from 1 because 0 is the program's own name. An option that
// lacks its value, as a final --screen does, fails its own test and the script test too, and so
// ends in the unexpected-argument message.
host::Host* host::CreateDefaultHost() {
  std::vector<std::string> args = host::CommandLineArguments();
  int width = 1024, height = 768;
  std::string scriptPath;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") Help();
    if (a == "--version") {
      std::printf("rotalune-headless %s\n", ROTALUNE_VERSION);
      std::exit(0);
    }
    if (a == "--screen" && i + 1 < args.size()) {
      char x = 0;
      std::istringstream in(args[++i]);
      // 800x600 reads as 800, 'x', 600. Either side above 8192 is refused with the same message.
      if (!(in >> width >> x >> height) || x != 'x' || width < 640 || height < 480 || width > 8192 || height > 8192) {
        Usage("--screen takes WxH, at least 640x480");
      }
    } else if (a == "--aqua-menus" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (v != "yes" && v != "no") Usage("--aqua-menus takes yes or no");
      testhooks::SetAquaMenuLayout(v == "yes");
    } else if (scriptPath.empty() && (a == "-" || a.rfind("--", 0) != 0)) {
      // The first argument that is - or does not begin with -- is the script; a second one is
      // refused because scriptPath is already filled.
      scriptPath = a;
    } else {
      Usage("unexpected argument '" + a + "'");
    }
  }
  if (scriptPath.empty()) Usage("no script given");
  std::stringstream text;
  if (scriptPath == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(scriptPath);
    if (!in) Usage("cannot read " + scriptPath);
    text << in.rdbuf();
  }
  std::vector<runner::Step> steps;
  std::string error;
  // The whole script is parsed before the host is made, so a bad line anywhere stops the run
  // before its first step.
  if (!runner::ParseScript(text.str(), &steps, &error)) {
    std::fprintf(stderr, "rotalune-headless: %s\n", error.c_str());
    std::exit(runner::kBadScript);
  }
  // Static, because both the caller and the hooks set by Install keep a plain pointer to it.
  static runner::ScriptHost scriptHost(width, height, std::move(steps));
  runner::Install(&scriptHost);
  return &scriptHost;
}
