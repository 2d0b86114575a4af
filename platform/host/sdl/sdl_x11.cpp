#include "platform/host/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sdlhost {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROTALUNE_X11)
namespace {

Display* gDisplay = nullptr;
Window gWindow = 0;
bool gGone = false;
int (*gPreviousHandler)(Display*, XErrorEvent*) = nullptr;

// Xlib calls this for every error reply. The requests SDL sends its window after the window was
// destroyed (the last frame's image, the focus, at the end the destruction itself) fail with
// BadWindow or BadDrawable: that is the window being gone, not a fault.
int OnError(Display* display, XErrorEvent* error) {
  if (gWindow && error->resourceid == gWindow) gGone = true;
  if (gGone) return 0;
  return gPreviousHandler ? gPreviousHandler(display, error) : 0;
}

// Xlib's rule: this must not return. Nothing more can be said to the display, so the toolbox's
// own ending (which would close windows) is skipped.
int OnIOError(Display* display) {
  int saved = errno;
  const char* name = display ? DisplayString(display) : nullptr;
  char reason[256];
  if (saved != 0 && saved != EAGAIN)
    std::snprintf(reason, sizeof reason, "the connection to %s broke (%s)", name && *name ? name : "the X server",
                  std::strerror(saved));
  else
    std::snprintf(reason, sizeof reason, "the X server at %s closed the connection", name && *name ? name : "DISPLAY");
  std::fprintf(stderr, "rotalune: lost the display: %s\n", reason);
  std::fflush(stderr);
  _exit(1);
}

bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11 && info->info.x11.display;
}

}  // namespace

int DisplayFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  return X11Info(window, &info) ? ConnectionNumber(info.info.x11.display) : -1;
}

bool WindowOrigin(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  if (gGone || !X11Info(window, &info)) return false;
  Display* display = info.info.x11.display;
  Window child = 0;
  return XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, x, y, &child);
}

void WatchDisplay(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return;
  gDisplay = info.info.x11.display;
  gWindow = info.info.x11.window;
  gGone = false;
  // Every X event also reaches the host, which looks for the window's destruction among them.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // SDL does not select visibility, which says when the window is covered whole.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(gDisplay, gWindow, &attributes))
    XSelectInput(gDisplay, gWindow, attributes.your_event_mask | VisibilityChangeMask);
  auto previous = XSetErrorHandler(OnError);
  if (previous != OnError) gPreviousHandler = previous;
  XSetIOErrorHandler(OnIOError);
}

bool IsDestruction(const SDL_SysWMmsg* msg) {
  if (!msg || msg->subsystem != SDL_SYSWM_X11 || !gWindow) return false;
  const XEvent& e = msg->msg.x11.event;
  if (e.type == DestroyNotify && e.xdestroywindow.window == gWindow) gGone = true;
  return gGone;
}

bool WindowGone() { return gGone; }

int Visibility(const SDL_SysWMmsg* msg) {
  if (!msg || msg->subsystem != SDL_SYSWM_X11 || !gWindow) return -1;
  const XEvent& e = msg->msg.x11.event;
  if (e.type != VisibilityNotify || e.xvisibility.window != gWindow) return -1;
  return e.xvisibility.state == VisibilityFullyObscured ? 0 : 1;
}

void SettleDisplay() {
  if (gDisplay) XSync(gDisplay, False);
}

bool EventsHeld() { return gDisplay && XQLength(gDisplay) > 0; }

#else

int DisplayFd(SDL_Window*) { return -1; }
bool WindowOrigin(SDL_Window*, int*, int*) { return false; }
void WatchDisplay(SDL_Window*) {}
bool IsDestruction(const SDL_SysWMmsg*) { return false; }
bool WindowGone() { return false; }
int Visibility(const SDL_SysWMmsg*) { return -1; }
void SettleDisplay() {}
bool EventsHeld() { return false; }

#endif

}  // namespace sdlhost
