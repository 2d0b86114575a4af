/*
 * Puts a rectangle of the 32-bit screen into an SDL surface, either enlarged by a whole factor or
 * resampled at a fractional one. Both entry points clip to the surface first, then use the channel
 * masks to choose between storing words as they are and converting them. An area clipped away
 * entirely gives an empty rectangle.
 */
#include "platform/host/sdl/sdl_blit.h"

#include <algorithm>
#include <cstring>

namespace sdlhost {

bool SameLayout(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 &&
         f->Bmask == 0x000000FF;
}

namespace {

void CopyDirect(const uint32_t* pixels, int stride, const SDL_Rect& src, int scale,
                SDL_Surface* surface) {
  auto* base = static_cast<uint8_t*>(surface->pixels);
  const auto* from = reinterpret_cast<const uint8_t*>(pixels);
  for (int y = 0; y < src.h; ++y) {
    // The stride counts bytes, so the row is found on a byte pointer and only then is src.x added
    // in pixels.
    const auto* in = reinterpret_cast<const uint32_t*>(from + size_t(src.y + y) * size_t(stride)) + src.x;
    uint8_t* rowStart = base + size_t((src.y + y) * scale) * size_t(surface->pitch) + size_t(src.x * scale) * 4;
    if (scale == 1) {
      std::memcpy(rowStart, in, size_t(src.w) * 4);
      continue;
    }
    auto* out = reinterpret_cast<uint32_t*>(rowStart);
    for (int x = 0; x < src.w; ++x)
      for (int k = 0; k < scale; ++k) *out++ = in[x];
    // The other rows of the enlarged pixel are copies of the first.
    for (int k = 1; k < scale; ++k)
      std::memcpy(rowStart + size_t(k) * size_t(surface->pitch), rowStart, size_t(src.w * scale) * 4);
  }
}

}  // namespace

SDL_Rect CopyArea(const uint32_t* pixels, int stride, host::Area area, int scale, SDL_Surface* surface) {
  // Only whole enlarged pixels that fit in the surface are written.
  int fitW = surface->w / scale, fitH = surface->h / scale;
  // An area starting past the last whole pixel gets a negative size, caught below. With a surface
  // 1025 wide and scale 2, fitW is 512: an area at x 500, width 20, is cut to 12 and lands at
  // 1000, 24 wide.
  SDL_Rect src{area.x, area.y, std::min(area.width, fitW - area.x), std::min(area.height, fitH - area.y)};
  if (src.w <= 0 || src.h <= 0) return SDL_Rect{0, 0, 0, 0};
  SDL_Rect dst{src.x * scale, src.y * scale, src.w * scale, src.h * scale};
  if (SameLayout(surface->format)) {
    bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    CopyDirect(pixels, stride, src, scale, surface);
    if (locked) SDL_UnlockSurface(surface);
    return dst;
  }
  // Any other display format: let SDL convert (and enlarge, nearest neighbour).
  SDL_Surface* wrap = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), area.x + area.width,
                                                         area.y + area.height, 32, stride,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (!wrap) return SDL_Rect{0, 0, 0, 0};
  // The wrapper's format has alpha, so SDL would blend by default and let the screen's alpha byte
  // alter the result.
  SDL_SetSurfaceBlendMode(wrap, SDL_BLENDMODE_NONE);
  // SDL writes its clipped rectangle back into the one it is given, so it gets a copy.
  SDL_Rect d = dst;
  if (scale == 1)
    SDL_BlitSurface(wrap, &src, surface, &d);
  else
    SDL_BlitScaled(wrap, &src, surface, &d);
  SDL_FreeSurface(wrap);
  return dst;
}

SDL_Rect CopyAreaShrunk(const uint32_t* pixels, int stride, host::Area area, double shrink, SDL_Surface* surface) {
  SDL_Rect out{0, 0, 0, 0};
  // Low edges round down and high edges up, so partly covered surface pixels are written too. At
  // shrink 0.5, x 3 and width 2 span 1.5 to 2.5, giving columns 1 and 2.
  int x0 = std::max(0, int(std::floor(area.x * shrink)));
  int y0 = std::max(0, int(std::floor(area.y * shrink)));
  int x1 = std::min(surface->w, int(std::ceil((area.x + area.width) * shrink)));
  int y1 = std::min(surface->h, int(std::ceil((area.y + area.height) * shrink)));
  if (x1 <= x0 || y1 <= y0 || surface->format->BytesPerPixel != 4) return out;
  bool same = SameLayout(surface->format);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return out;
  std::vector<int> columns(size_t(x1 - x0));
  // Only pixels of the area are read, whatever the rounding.
  auto source = [shrink](int at, int from, int count) { return std::clamp(int((at + 0.5) / shrink), from, from + count - 1); };
  // Worked out once, as the rows share their columns. In the example above, column 2 maps to 5,
  // past the area's last column, and is clamped to 4.
  for (int x = x0; x < x1; ++x) columns[size_t(x - x0)] = source(x, area.x, area.width);
  for (int y = y0; y < y1; ++y) {
    int sy = source(y, area.y, area.height);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(sy) * size_t(stride));
    uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch));
    for (int x = x0; x < x1; ++x) {
      uint32_t p = src[columns[size_t(x - x0)]];
      dst[x] = same ? p : SDL_MapRGB(surface->format, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  out = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
  return out;
}

}  // namespace sdlhost
