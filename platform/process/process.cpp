#include "platform/process/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/events/events.h"
#include "platform/host/host.h"

namespace {
bool gAquaMenuLayout = true;
process::ExitProc gExitProc = nullptr;
}  // namespace

// The host comes up here, at the program's first toolbox call, so a desktop without a display
// fails before any window is made.
void InitCursor() {
  events::InstallQuitSignals();
  host::Current();
}

void ExitToShell() { process::Exit(0); }

OSErr Gestalt(OSType selector, SInt32* response) {
  if (!response) return paramErr;
  switch (selector) {
    case gestaltMenuMgrAttr:
      *response = gAquaMenuLayout ? gestaltMenuMgrAquaLayoutMask : 0;
      return noErr;
    default:
      return gestaltUndefSelectorErr;
  }
}

namespace process {

void SetAquaMenuLayout(bool on) { gAquaMenuLayout = on; }
void SetExitProc(ExitProc proc) { gExitProc = proc; }

void Exit(int status) {
  if (gExitProc) gExitProc(status);
  host::Current()->Shutdown(status);
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace process
