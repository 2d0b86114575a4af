#include "platform/navigation/dialog.h"

namespace navigation {

// Until the drawn dialog exists, the chooser cancels.
bool RunChooserDialog(TypeFilterProc, const void*, std::string*) { return false; }

}  // namespace navigation
