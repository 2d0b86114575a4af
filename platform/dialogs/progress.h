// A small progress window for work the user waits on (opening a large picture): a line of text
// and a bar, in front of everything, without buttons. Drawn by the Window Manager and the chrome
// helpers; it takes no input.
#pragma once

#include <string>

namespace dialogs {

struct ProgressWindow;

// Shows the window with `text` (UTF-8) and an empty bar; NULL when it cannot be made.
ProgressWindow* ShowProgress(const std::string& text);
// Fills the bar to `fraction` (0 to 1); redraws only when the bar moves by a pixel.
void SetProgress(ProgressWindow* progress, double fraction);
void HideProgress(ProgressWindow* progress);

// Makes the progress window the importers' default progress procedure: it comes up once a load
// has taken 0.2 s ("Opening photo.jpg…"), its bar following the rows done.
void InstallLoadProgress();
// How long a load runs before the window comes up (200 ms).
void SetLoadProgressAfter(int milliseconds);

// The text of the progress window on the screen, empty when none (tests).
std::string ProgressShown();

}  // namespace dialogs
