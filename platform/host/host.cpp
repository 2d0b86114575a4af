/*
 * Holds the process-wide state through which the toolbox and its host reach each other: the
 * current host, the callbacks, the wake descriptor and one offered file. A callback that is not
 * set is skipped. Nothing here takes a lock.
 */
#include "platform/host/host.h"

#include <fstream>

namespace host {
namespace {
Host* gHost = nullptr;
TraceProc gTrace = nullptr;
ScreenChangeProc gScreenChange = nullptr;
ScreenChangeProc gScreenRelease = nullptr;
int gWakeFd = -1;
std::string gOfferedFile;
}  // namespace

Host* Current() {
  if (!gHost) gHost = CreateDefaultHost();
  return gHost;
}

void SetCurrent(Host* h) { gHost = h; }

void SetScreenChangeProc(ScreenChangeProc proc) { gScreenChange = proc; }

void ScreenChanged() {
  if (gScreenChange) gScreenChange();
}

void SetScreenReleaseProc(ScreenChangeProc proc) { gScreenRelease = proc; }

void ScreenReleasing() {
  if (gScreenRelease) gScreenRelease();
}

void SetWakeFd(int fd) { gWakeFd = fd; }
int WakeFd() { return gWakeFd; }

void OfferFile(const std::string& path) { gOfferedFile = path; }

std::string TakeOfferedFile() {
  // Swapping with an empty string clears the slot, so a second call returns an empty path.
  std::string path;
  path.swap(gOfferedFile);
  return path;
}

void Trace(const char* line) {
  if (gTrace) gTrace(line);
}

void SetTraceProc(TraceProc proc) { gTrace = proc; }

std::vector<std::string> CommandLineArguments() {
  // Arguments there each end in a NUL byte, hence the delimiter; if the file cannot be opened the
  // list comes back empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

}  // namespace host
