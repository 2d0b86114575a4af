// Making the SDL host and ending it.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/sdl/sdl_command_line.h"
#include "platform/host/sdl/sdl_host.h"
#include "platform/host/sdl/sdl_x11.h"

namespace sdlhost {

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool SdlHost::Open() {
  // The toolbox handles SIGTERM and SIGINT itself, through its signal pipe.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The native framebuffer (XShm) beats a GL texture, above all with a software GL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!ChooseDisplay()) return false;

  // Large displays get the screen enlarged by a whole factor, so pixels stay sharp.
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) == 0)
    factor_ = std::max(1, std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight));
  window_ = SDL_CreateWindow("Rotalune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * factor_,
                             kScreenHeight * factor_,
                             SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, kMinWidth * factor_, kMinHeight * factor_);
  FitToDisplay(false);
  sdlhost::WatchDisplay(window_);
  // ROTALUNE_SHM_EVENTS=1: the display's completion events acknowledge the frames even where it
  // has shared pixmaps, as on a display without them.
  const char* events = std::getenv("ROTALUNE_SHM_EVENTS");
  shm_ = sdlhost::OpenShmPresenter(window_, !(events && std::strcmp(events, "1") == 0));
  // Drops are taken only while a chooser is up: until then the window refuses them at the drag.
  // Text drops are never taken.
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
  SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
  SDL_ShowWindow(window_);
  Refit();
  if (!surface_) return false;
  tellToolbox_ = false;  // the first size is the one the toolbox starts with
  SDL_StartTextInput();
  displayFd_ = sdlhost::DisplayFd(window_);

  const char* stats = std::getenv("ROTALUNE_HOST_STATS");
  stats_ = stats && std::strcmp(stats, "1") == 0;
  openedNs_ = MonotonicNs();
  return true;
}

// Left to itself SDL falls back to its offscreen driver where no display answers, and the program
// would run on with nothing shown. So only the desktop's own display servers are tried, those the
// environment names; a driver the user asks for by SDL_VIDEODRIVER still wins (the hint is only a
// default).
bool SdlHost::ChooseDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
  if (!(asked && *asked)) {
    if (!hasX11 && !hasWayland) {
      SDL_SetError("neither DISPLAY nor WAYLAND_DISPLAY is set");
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland" : hasX11 ? "x11" : "wayland");
  }
  if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  if (asked && *asked) return false;  // SDL's own reason names the driver
  // SDL says only "x11 not available"; where it looked says more.
  if (hasX11 && hasWayland)
    SDL_SetError("no X server at DISPLAY=%s and no Wayland compositor at WAYLAND_DISPLAY=%s", x11, wayland);
  else if (hasX11)
    SDL_SetError("no X server at DISPLAY=%s", x11);
  else
    SDL_SetError("no Wayland compositor at WAYLAND_DISPLAY=%s", wayland);
  return false;
}

void SdlHost::AcceptDrops(bool accept) {
  // SDL advertises the window as a drop target (XdndAware) only while the event is enabled.
  SDL_EventState(SDL_DROPFILE, accept ? SDL_ENABLE : SDL_DISABLE);
}

void SdlHost::ShowBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy && !busyCursor_) busyCursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_SetCursor(busy && busyCursor_ ? busyCursor_ : SDL_GetDefaultCursor());
  // The load that follows keeps this thread from the display until it is done.
  sdlhost::SettleDisplay();
}

void SdlHost::Shutdown(int status) {
  if (stats_) {
    double elapsed = double(MonotonicNs() - openedNs_) / 1e9;
    double span = double(steadyLastNs_ - steadyFirstNs_) / 1e9;
    double rate = steadyPresents_ > 1 && span > 0 ? double(steadyPresents_ - 1) / span : 0.0;
    double eachUs = presents_ ? double(presentNs_) / 1e3 / double(presents_) : 0.0;
    // A window minimised or covered up to the end presented nothing for that long.
    double sinceLast = presents_ ? double(MonotonicNs() - steadyLastNs_) / 1e9 : elapsed;
    char sending[160];
    if (shm_)
      std::snprintf(sending, sizeof sending,
                    "through a segment of our own, acknowledged %s, %lu times waited for the display",
                    sdlhost::ShmFenced(shm_) ? "in shared memory" : "by events", sdlhost::ShmWaits(shm_));
    else
      std::snprintf(sending, sizeof sending, "through SDL's window surface");
    std::fprintf(stderr,
                 "rotalune-host: status %d; %llu frames in %.3f s, the last %.3f s before the end, %.1f us of CPU "
                 "each to present; since the last input %llu frames in %.3f s, %.2f frames/s; sent %s\n",
                 status, static_cast<unsigned long long>(presents_), elapsed, sinceLast, eachUs,
                 static_cast<unsigned long long>(steadyPresents_), span, rate, sending);
  }
  sdlhost::CloseShmPresenter(shm_);
  shm_ = nullptr;
  surface_ = nullptr;
  if (gone_ || sdlhost::WindowGone()) {
    // SDL would unmap the window first and wait for the display to say so, which it never does
    // for a window that no longer exists. The process ends; the display cleans up after it.
    sdlhost::SettleDisplay();
    return;
  }
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
  handedOut_ = nullptr;
  SDL_Quit();
}

}  // namespace sdlhost

namespace host {

Host* CreateDefaultHost() {
  // Before any display is opened: --help and --version work without one.
  sdlhost::Options options = sdlhost::ReadOptions(host::CommandLineArguments());
  if (!options.file.empty()) host::OfferFile(options.file);
  auto* h = new sdlhost::SdlHost;
  if (!h->Open()) {
    std::fprintf(stderr, "rotalune: cannot open a display: %s\n", SDL_GetError());
    SDL_Quit();
    std::exit(1);
  }
  return h;
}

}  // namespace host
