// The drawn file chooser, for hosts with a screen a person looks at.
#pragma once

#include <string>

#include "platform/types/types.h"

namespace navigation {

// Shows the modal chooser, listing folders and the files whose type `passes` accepts. True with
// the chosen file's path; false when the user cancelled (or a quit request ended the dialog).
// `lastChosen` is the file the previous chooser handed out, if any: when it cannot be opened the
// dialog comes up in its folder, with it selected, and says why. `startIn`, when given (a folder
// named on the command line), is the folder it comes up in.
typedef bool (*TypeFilterProc)(OSType fileType, const void* filterData);
bool RunChooserDialog(TypeFilterProc passes, const void* filterData, std::string* path,
                      const std::string& lastChosen = std::string(), const std::string& startIn = std::string());

// The chooser opens where it was last left within a run; this forgets that folder and the
// folders visited (tests).
void ForgetChooserFolder();

// With `settles`, the dialog finishes its background work (the listing, the preview) before it
// reads each input, so that what it shows depends on the input alone (scripted runs, captures).
void SetChooserSettles(bool settles);

// Whether a drawn chooser is up now.
bool ChooserIsUp();

}  // namespace navigation
