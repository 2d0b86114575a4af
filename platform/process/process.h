// Process Manager and Gestalt.
#pragma once

#include "platform/types/types.h"

enum : OSType {
  gestaltMenuMgrAttr = 'menu',
};
enum : SInt32 {
  gestaltMenuMgrAquaLayoutMask = 2,
};

void InitCursor();
// Shuts the host down and ends the process with status 0.
[[noreturn]] void ExitToShell();
OSErr Gestalt(OSType selector, SInt32* response);

namespace process {

// Whether Gestalt reports the Aqua menu layout (on by default).
void SetAquaMenuLayout(bool on);

// Ends the process with `status` after shutting the host down.
[[noreturn]] void Exit(int status);

// Tests hear of the ending first; the procedure may end the process itself, or return, and the
// process then ends as it would have.
typedef void (*ExitProc)(int status);
void SetExitProc(ExitProc proc);

}  // namespace process
