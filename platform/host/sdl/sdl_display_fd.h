// The display connection under an SDL window, for waiting on it with poll().
#pragma once

#include <SDL.h>

namespace sdlhost {

// The file descriptor of the window's X11 connection, or -1 on any other display server (its
// events are then waited for through SDL).
int DisplayFd(SDL_Window* window);

}  // namespace sdlhost
