// What the SDL host does on X11 itself, apart from the rest of it (SDL_syswm.h brings in Xlib's
// names): the connection to wait on, and the window's and the connection's ends.
#pragma once

#include <SDL.h>

namespace sdlhost {

// The file descriptor of the window's X11 connection, or -1 on any other display server (its
// events are then waited for through SDL).
int DisplayFd(SDL_Window* window);

// Where the window's own top-left corner is on the screen, its frame left out (SDL reports the
// frame's corner under some window managers). False where that cannot be asked.
bool WindowOrigin(SDL_Window* window, int* x, int* y);

// Takes over Xlib's error handlers for `window` (X11 only; elsewhere nothing). Errors about the
// window once something outside destroyed it are expected and dropped, where Xlib's default
// would print them and exit 1; a broken connection prints "rotalune: lost the display: REASON"
// and ends the process with status 1.
void WatchDisplay(SDL_Window* window);

// Whether the window is gone (destroyed from outside): `msg` names its destruction, or an error
// since said the window no longer exists. Nothing may be sent to it from then on.
bool IsDestruction(const SDL_SysWMmsg* msg);
bool WindowGone();

// What `msg` says of how much of the window shows: -1 if it says nothing of it, 0 when other
// windows cover it whole, 1 when some of it shows. X tells it only without a compositing manager
// (a composited window always counts as showing).
int Visibility(const SDL_SysWMmsg* msg);

// Whether Xlib holds events it read along with something else (they show nowhere on the
// connection until SDL pumps them).
bool EventsHeld();

// Waits for the display to answer every request sent so far, so that their errors reach the
// handler while it is still ours (SDL puts Xlib's default back when it closes the display).
void SettleDisplay();

}  // namespace sdlhost
