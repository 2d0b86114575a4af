// A program that leaks on purpose, for the test that shows the sanitizer build's leak check
// catches a leak: with "drop" it makes an offscreen world over a buffer of its own and forgets
// both, as a load that lost its picture would; with "dispose" it gives both back.
#include <cstring>
#include <thread>

#include "platform/toolbox.h"

namespace {

void MakeWorld(bool dispose) {
  Rect bounds;
  SetRect(&bounds, 0, 0, 64, 64);
  Ptr buffer = NewPtrClear(64 * 64 * 4);
  GWorldPtr world = NULL;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, NULL, NULL, 0, buffer, 64 * 4);
  if (!dispose) return;
  if (world) DisposeGWorld(world);
  DisposePtr(buffer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "drop") != 0 && std::strcmp(argv[1], "dispose") != 0)) return 2;
  // On a thread that has ended by the check, so that no stale copy of the pointers is left on a
  // stack or in thread-local storage that the checker reads as a reference.
  std::thread maker(MakeWorld, std::strcmp(argv[1], "dispose") == 0);
  maker.join();
  return 0;
}
