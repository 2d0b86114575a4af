// Apart from the rest of the host: SDL_syswm.h brings in Xlib's names.
#include "platform/host/sdl/sdl_display_fd.h"

#include <SDL_syswm.h>

namespace sdlhost {

int DisplayFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

}  // namespace sdlhost
