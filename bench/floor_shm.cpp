// The floor under any program animating in an X window at 50 frames a second: a client that does
// nothing but wake for each frame and send its changed pixels through a shared-memory segment of
// its own, as the program's host does (the changed rectangle only, a completion asked for, and the
// segment written again only once the display has taken the last frame). bench/cpu_sdl.sh
// measures it beside the program, the same way and over the same seconds.
//
//   floor_shm X Y [ROWS COLUMNS]
//
// Its window opens at (X, Y). Without ROWS it changes one pixel in each of 262 rows, the rows the
// animation's figures change in a frame on average: the cost of the wakes and the presents alone.
// With ROWS and COLUMNS it writes ROWS x COLUMNS pixels a frame (each frame a new value) into the
// segment first: the least memory a frame that changes that many pixels can write. The segment's
// rows are as long as those of the program's 1024-wide desktop, a page each. On SIGTERM it prints
// its frame count to stderr.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t gStop = 0;

int64_t MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: floor_shm X Y [ROWS COLUMNS]\n");
    return 2;
  }
  const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
  const bool copy = argc == 5;
  const int rows = copy ? std::atoi(argv[3]) : 262, columns = copy ? std::atoi(argv[4]) : 1;
  if (rows <= 0 || columns <= 0 || rows > 4096 || columns > 4096) return 2;
  struct sigaction stop {};
  stop.sa_handler = [](int) { gStop = 1; };
  sigaction(SIGTERM, &stop, nullptr);

  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "floor_shm: no display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), left, top, unsigned(columns),
                                            unsigned(rows), 0, 0, 0);
  XStoreName(display, window, "Floor");
  XMapWindow(display, window);
  XShmSegmentInfo segment{};
  constexpr int kDesktopWidth = 1024;
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &segment, unsigned(std::max(columns, kDesktopWidth)), unsigned(rows));
  if (!image || image->bits_per_pixel != 32) return 1;
  segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(rows), IPC_CREAT | 0600);
  if (segment.shmid < 0) return 1;
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  const int completion = XShmGetEventBase(display) + ShmCompletion;
  const GC gc = XCreateGC(display, window, 0, nullptr);
  const size_t stride = size_t(image->bytes_per_line) / 4;
  auto* pixels = reinterpret_cast<uint32_t*>(image->data);

  const int fd = ConnectionNumber(display);
  const int64_t start = MonotonicNs();
  int64_t next = start;
  uint32_t frame = 0;
  bool pending = false;
  while (!gStop) {
    const int64_t wait = next - MonotonicNs();
    if (wait > 0) {
      // The completion wakes the client only when it is still waited for.
      pollfd p{fd, POLLIN, 0};
      const int ms = int((wait + 999'999) / 1'000'000);
      if (poll(&p, 1, ms) < 0) continue;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == completion) pending = false;
    }
    if (MonotonicNs() < next) continue;
    if (pending) {
      XEvent event;
      XIfEvent(
          display, &event, [](Display*, XEvent* e, XPointer arg) { return Bool(e->type == *reinterpret_cast<int*>(arg)); },
          reinterpret_cast<XPointer>(const_cast<int*>(&completion)));
      pending = false;
    }
    next += 20'000'000;
    ++frame;
    for (int y = 0; y < rows; ++y) {
      uint32_t* to = pixels + size_t(y) * stride;
      for (int x = 0; x < columns; ++x) to[x] = frame + uint32_t(x);
    }
    XShmPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(columns), unsigned(rows), True);
    XFlush(display);
    pending = true;
  }
  const double seconds = double(MonotonicNs() - start) / 1e9;
  std::fprintf(stderr, "floor_shm: %u frames in %.1f s, %.2f frames/s\n", frame, seconds, frame / seconds);
  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
