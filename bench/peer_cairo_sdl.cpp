// The peer of the CPU benchmark: the same animation as a Linux developer would write it today,
// with Cairo drawing into an SDL window fifty times a second. Not part of the product;
// bench/cpu_sdl.sh runs it beside the program on the same display.
//
// It is written the plain, competent way: the picture loaded and keyed once into a Cairo image
// surface, each frame drawn whole into a Cairo surface over the window surface's own pixels (no
// copy, the window's native XRGB layout, so Cairo's pixman fast paths apply), the picture sampled
// nearest as the program samples it, one SDL_UpdateWindowSurface a frame, and the wait until the
// next 0.02 s slot spent asleep in SDL_WaitEventTimeout. The same frames, the same library calls a
// developer would reach for, nothing made slow on purpose.
//
//   peer_cairo_sdl PICTURE.png [X Y]      the window's place on the screen
//   peer_cairo_sdl PICTURE.png --frame N OUT.png   frame N alone, as a PNG, with no window
#include <SDL.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 800, kHeight = 600;

// Pure green becomes transparent; everything else opaque, as the program keys its picture.
cairo_surface_t* LoadKeyed(const char* path) {
  cairo_surface_t* file = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(file) != CAIRO_STATUS_SUCCESS) return nullptr;
  const int w = cairo_image_surface_get_width(file), h = cairo_image_surface_get_height(file);
  cairo_surface_t* keyed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(keyed);
  cairo_set_source_surface(cr, file, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(file);
  cairo_surface_flush(keyed);
  unsigned char* data = cairo_image_surface_get_data(keyed);
  const int stride = cairo_image_surface_get_stride(keyed);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) row[x] = (row[x] & 0xFFFFFF) == 0x00FF00 ? 0 : row[x] | 0xFF000000u;
  }
  cairo_surface_mark_dirty(keyed);
  return keyed;
}

// The picture 40 units wide at (x − 20, y), its first row on top, in the y-up space below.
void DrawPicture(cairo_t* cr, cairo_surface_t* picture) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const int drawnHeight = (h * 40) / w;
  cairo_save(cr);
  cairo_translate(cr, -20, drawnHeight);
  cairo_scale(cr, 40.0 / w, -double(drawnHeight) / h);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawFrame(cairo_t* cr, cairo_surface_t* picture, int i, int j) {
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // y up from the bottom-left corner, as the animation is laid out.
  cairo_translate(cr, 0, kHeight);
  cairo_scale(cr, 1, -1);

  cairo_save(cr);
  cairo_translate(cr, i / 2, i / 2 + 300);
  cairo_rotate(cr, -0.7854);
  DrawPicture(cr, picture);
  cairo_restore(cr);

  cairo_save(cr);
  if (j < 500) {
    cairo_translate(cr, 500, 450);
    cairo_rotate(cr, ((-j) * 3.1416 * 2) / 500 - 3.1416);
    cairo_translate(cr, -100, -20);
  } else {
    cairo_translate(cr, 700, 450);
    cairo_rotate(cr, (j * 3.1416 * 2) / 500);
    cairo_translate(cr, -100, 20);
    cairo_rotate(cr, 3.1416);
  }
  DrawPicture(cr, picture);
  cairo_restore(cr);

  // Cairo takes a scale of nothing as an error that stops the context drawing for good: at i = 0
  // the figure is left out, as it draws nothing.
  if (i > 0) {
    cairo_save(cr);
    cairo_scale(cr, ((i * 400.0) / 500.0) / 40.0, ((i * 300.0) / 500.0) / 40.0);
    cairo_rotate(cr, -0.7854);
    DrawPicture(cr, picture);
    cairo_restore(cr);
  }

  cairo_translate(cr, 600, 150);
  DrawPicture(cr, picture);
}

}  // namespace

int main(int argc, char** argv) {
  const bool one = argc == 5 && std::strcmp(argv[2], "--frame") == 0;
  if (argc != 2 && argc != 4 && !one) {
    std::fprintf(stderr, "usage: peer_cairo_sdl PICTURE.png [X Y | --frame N OUT.png]\n");
    return 2;
  }
  const int x = argc == 4 ? std::atoi(argv[2]) : int(SDL_WINDOWPOS_UNDEFINED);
  const int y = argc == 4 ? std::atoi(argv[3]) : int(SDL_WINDOWPOS_UNDEFINED);
  cairo_surface_t* picture = LoadKeyed(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "peer_cairo_sdl: cannot read %s\n", argv[1]);
    return 1;
  }
  int i = 0, j = 0, step = 5;
  auto advance = [&] {
    i += step;
    j += step < 0 ? -step : step;
    if (i > 499) step = -step;
    if (i <= 0) step = -step, j = 0;
  };
  if (one) {
    for (int n = std::atoi(argv[3]); n > 0; --n) advance();
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(frame);
    DrawFrame(cr, picture, i, j);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(frame, argv[4]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(frame);
    cairo_surface_destroy(picture);
    return written ? 0 : 1;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "peer_cairo_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("Peer", x, y, kWidth, kHeight, 0);
  // SDL makes the window surface anew when the window changes (as it does once it is shown), so
  // it is asked for every frame and Cairo's surface is made over whichever pixels it has now.
  SDL_Surface* surface = nullptr;
  cairo_surface_t* target = nullptr;
  cairo_t* cr = nullptr;
  auto canvas = [&]() -> bool {
    SDL_Surface* now = window ? SDL_GetWindowSurface(window) : nullptr;
    // Cairo's RGB24 is SDL's XRGB8888 word; ARGB8888 is the same with a byte Cairo leaves alone.
    if (!now || (now->format->format != SDL_PIXELFORMAT_RGB888 && now->format->format != SDL_PIXELFORMAT_ARGB8888)) {
      std::fprintf(stderr, "peer_cairo_sdl: no 32-bit window surface: %s\n", SDL_GetError());
      return false;
    }
    if (cr && now == surface && cairo_image_surface_get_data(target) == now->pixels) return true;
    if (cr) cairo_destroy(cr), cairo_surface_destroy(target);
    surface = now;
    target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                                                 surface->w, surface->h, surface->pitch);
    cr = cairo_create(target);
    return true;
  };
  if (!canvas()) return 1;

  long frames = 0;
  const Uint64 start = SDL_GetTicks64();
  Uint64 next = start;
  for (bool running = true; running;) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) running = false;
    if (!running) break;
    const Uint64 now = SDL_GetTicks64();
    if (now < next) {
      if (SDL_WaitEventTimeout(&e, int(next - now)) && e.type == SDL_QUIT) running = false;
      continue;
    }
    next += 20;
    if (next <= now) next = now + 20;  // late: skip the missed slots

    if (!canvas()) return 1;
    DrawFrame(cr, picture, i, j);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "peer_cairo_sdl: %s\n", cairo_status_to_string(cairo_status(cr)));
      return 1;
    }
    cairo_surface_flush(target);
    SDL_UpdateWindowSurface(window);
    ++frames;
    advance();
  }
  const double seconds = double(SDL_GetTicks64() - start) / 1000.0;
  std::fprintf(stderr, "peer_cairo_sdl: %ld frames in %.1f s, %.2f frames/s\n", frames, seconds,
               seconds > 0 ? frames / seconds : 0.0);
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(picture);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
