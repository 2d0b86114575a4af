// The drawn file chooser, for hosts with a screen a person looks at.
#pragma once

#include <string>

#include "platform/types/types.h"

namespace navigation {

// Shows the modal chooser, listing folders and the files whose type `passes` accepts. True with
// the chosen file's path; false when the user cancelled (or a quit request ended the dialog).
typedef bool (*TypeFilterProc)(OSType fileType, const void* filterData);
bool RunChooserDialog(TypeFilterProc passes, const void* filterData, std::string* path);

// The chooser opens where it was last left within a run; this forgets that folder (tests).
void ForgetChooserFolder();

}  // namespace navigation
