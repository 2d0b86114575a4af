/*
 * Sets the program up, then runs its event loop until that returns.
 */
#include "animation/animation.h"
#include "shell/shell.h"

int main(int /*argc*/, char** /*argv*/) {
  Initialize();
  MakeWindow();
  MakeMenu();
  InstallTimer();
  EventLoop();
  return 0;
}
