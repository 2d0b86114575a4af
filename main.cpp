#include "animation/animation.h"
#include "shell/shell.h"

int main(int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  Initialize();
  MakeWindow();
  MakeMenu();
  InstallTimer();
  EventLoop();
  return 0;
}
