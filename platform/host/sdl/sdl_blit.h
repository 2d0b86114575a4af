// Copying the toolbox's screen into an SDL surface, enlarged by a whole factor.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/host/host.h"

namespace sdlhost {

// Whether the surface's 32-bit words have red, green and blue where the screen's have them, so
// the screen's pixels go into it as they are (the alpha byte is not looked at by the display).
bool SameLayout(const SDL_PixelFormat* f);

// Copies `area` of `pixels` (native 0xAARRGGBB words, `stride` bytes a row) into `surface`, each
// screen pixel becoming `scale` × `scale` surface pixels. `area` must lie inside the screen; the
// part that falls outside the surface is left out. Returns the surface rectangle written.
SDL_Rect CopyArea(const uint32_t* pixels, int stride, host::Area area, int scale, SDL_Surface* surface);

// Copies `area` of `pixels` into `surface` scaled by `shrink` (below 1 where the window is too
// small), each surface pixel taking the screen pixel under its centre, so that areas copied apart
// meet without a seam; only the area's pixels are read. Returns the surface rectangle written.
SDL_Rect CopyAreaShrunk(const uint32_t* pixels, int stride, host::Area area, double shrink, SDL_Surface* surface);

}  // namespace sdlhost
