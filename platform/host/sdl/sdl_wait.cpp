// The SDL host's wait. On X11 it sleeps in poll() on the display connection and the toolbox's
// wake descriptor (its signal pipe) together, so a SIGTERM wakes it at once. SDL's own wait cannot watch the pipe, and reads the
// connection several times over before and after it sleeps: each read is a system call, and a
// frame used to make some thirty. Elsewhere (Wayland) SDL_WaitEventTimeout sleeps in slices of at
// most kSignalSliceMs with a look at the pipe between them.
#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/host/host.h"
#include "platform/host/sdl/sdl_host.h"
#include "platform/host/sdl/sdl_x11.h"

namespace sdlhost {
namespace {

constexpr int kSignalSliceMs = 20;
constexpr int64_t kHoldNs = 25'000'000;

}  // namespace

void SdlHost::WaitUntil(int64_t deadlineNs) {
  Show();
  if (displayFd_ >= 0 && readSincePump_) Pump();
  for (;;) {
    if (!inputs_.empty()) return;
    int64_t left = deadlineNs - MonotonicNs();
    // Rounded up: waking a little late is better than spinning through a last partial ms.
    int64_t ms = left / 1000000 + (left % 1000000 > 0);
    if (displayFd_ >= 0) {
      // The pipe is watched with the connection, so a pending signal returns at once. While the
      // display has yet to acknowledge the last frame and the next is due within a frame's time,
      // only the pipe is: the acknowledgment would wake the thread for itself alone, and input
      // waits for the next frame at most (it would wait while the frame is drawn anyway).
      bool hold = sdlhost::ShmAwaited(shm_) && left <= kHoldNs;
      pollfd fds[2] = {{hold ? -1 : displayFd_, POLLIN, 0}, {host::WakeFd(), POLLIN, 0}};
      int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, int(std::clamp<int64_t>(ms, 0, INT32_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents) return;
      // A connection that hangs up stays readable; SDL's wait takes it from here.
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        displayFd_ = -1;
      } else if (OnlyAcknowledged()) {
        continue;
      }
      Pump();
      continue;
    }
    if (WakePending() || left <= 0) return;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, int(std::min<int64_t>(ms, kSignalSliceMs)))) {
      // The rest of what arrived with it (a key's text event) is already in SDL's queue.
      Translate(ev);
      TakeQueued();
    }
  }
}

bool SdlHost::WakePending() const {
  int fd = host::WakeFd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Readable, or hung up: either way SDL's pump has something to do.
bool SdlHost::Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace sdlhost
