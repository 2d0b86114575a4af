// The window's pixels sent to an X11 display through a shared memory segment of the host's own
// (MIT-SHM), without waiting for the display each frame. SDL's window surface does the same
// copy but follows every frame with a round trip (XSync) so that it may write the segment again at
// once; here the display says when the segment is free, and it has nearly always done so by the
// time the next frame is composed, so nobody waits. It says so by filling a pixel of a shared
// pixmap after each send, where it has them, or else by a completion event.
//
// Only for a local display with MIT-SHM, a visual of depth 24 and 32-bit pixels in the
// screen's layout; elsewhere (Wayland, a remote display, another visual) the host keeps SDL's
// window surface.
#pragma once

#include <SDL.h>

namespace sdlhost {

struct ShmPresenter;

// The presenter for `window`, or NULL where it cannot be used. With `fenced`, the display
// acknowledges each send through a shared pixmap where it can.
ShmPresenter* OpenShmPresenter(SDL_Window* window, bool fenced);
void CloseShmPresenter(ShmPresenter* shm);

// A surface over a segment of `width` × `height` pixels (0x00RRGGBB words), kept while the size
// stays and remade when it changes, free to be written when it is returned. NULL if no segment
// of that size can be made or attached.
SDL_Surface* ShmSurface(ShmPresenter* shm, int width, int height);

// Sends `rects` of the surface to the window, and the display's acknowledgment of the last is
// awaited by ShmSettle. Returns whether Xlib holds events read meanwhile (the connection then
// shows nothing for them).
bool ShmSend(ShmPresenter* shm, const SDL_Rect* rects, int count);

// Returns once the display has done reading the segment, so that it may be written again: at
// once when the acknowledgment has come. Returns whether Xlib holds events read meanwhile.
bool ShmSettle(ShmPresenter* shm);

// Whether the last send is not yet acknowledged.
bool ShmPending(const ShmPresenter* shm);

// Whether its acknowledgment is to come on the connection, as a completion event: not where the
// display fills a fence in shared memory instead.
bool ShmAwaited(const ShmPresenter* shm);

// Reads what the connection holds, and takes the acknowledgment from it if it has come: true
// then. A wake for it alone needs no pump of SDL's, which reads the connection several times over.
bool ShmTake(ShmPresenter* shm);

// An X event SDL's pump passed on: the acknowledgment, if it is one.
void ShmNote(ShmPresenter* shm, const SDL_SysWMmsg* msg);

// How many sends had to wait for the display, and whether the shared pixmap acknowledges them
// (ROTALUNE_HOST_STATS).
unsigned long ShmWaits(const ShmPresenter* shm);
bool ShmFenced(const ShmPresenter* shm);

}  // namespace sdlhost
