// The peer of the CPU benchmark: the same animation as a Linux developer would write it today,
// with Cairo drawing into an SDL window fifty times a second. Not part of the product;
// bench/cpu_sdl.sh runs it beside the program on the same display.
//
// It is written the careful way: the picture loaded and keyed once into a Cairo image surface, the
// frames drawn with Cairo straight over the window surface's own pixels (no copy, the window's
// native XRGB layout, so Cairo's pixman fast paths apply). The window is black but for the four
// figures, so a frame clears only the boxes last frame's figures covered, fills each figure's own
// pixel-aligned box with the picture as source (sampled nearest, as the program samples it: one
// pixman composite of that box, no mask), and sends SDL only last frame's and this frame's boxes
// (SDL_UpdateWindowSurfaceRects). The wait until the next 0.02 s slot is spent asleep in
// SDL_WaitEventTimeout. The damage tracking the program does, with the library calls a developer
// would reach for and their fast paths; nothing made slow on purpose.
//
//   peer_cairo_sdl PICTURE.png [X Y]      the window's place on the screen
//   peer_cairo_sdl PICTURE.png --frame N OUT.png   frame N alone, as a PNG, with no window
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The figures' boxes, in window pixels.
using Boxes = std::vector<SDL_Rect>;

// The picture 40 units wide at (x − 20, y), its first row on top, in the y-up space below: the
// picture is the source in that space, and only its box on the window is filled, so Cairo hands
// pixman one rectangle to composite. Adds the box to `drawn`.
void DrawPicture(cairo_t* cr, cairo_surface_t* picture, Boxes* drawn) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const int drawnHeight = (h * 40) / w;
  cairo_save(cr);
  cairo_translate(cr, -20, drawnHeight);
  cairo_scale(cr, 40.0 / w, -double(drawnHeight) / h);
  double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
  for (double u : {0.0, double(w)}) {
    for (double v : {0.0, double(h)}) {
      double x = u, y = v;
      cairo_user_to_device(cr, &x, &y);
      x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
  }
  const int bx1 = int(std::floor(std::clamp(x1, 0.0, double(kWidth))));
  const int by1 = int(std::floor(std::clamp(y1, 0.0, double(kHeight))));
  const int bx2 = int(std::ceil(std::clamp(x2, 0.0, double(kWidth))));
  const int by2 = int(std::ceil(std::clamp(y2, 0.0, double(kHeight))));
  if (bx2 > bx1 && by2 > by1) {
    // The source stays in the figure's space when the matrix is reset for the box.
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, bx1, by1, bx2 - bx1, by2 - by1);
    cairo_fill(cr);
    drawn->push_back(SDL_Rect{bx1, by1, bx2 - bx1, by2 - by1});
  }
  cairo_restore(cr);
}

// Clears the boxes `last` (or the whole window when `whole`), then draws frame (i, j) and gives
// its figures' boxes in `drawn`.
void DrawFrame(cairo_t* cr, cairo_surface_t* picture, int i, int j, const Boxes& last, bool whole, Boxes* drawn) {
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (whole) {
    cairo_paint(cr);
  } else if (!last.empty()) {
    for (const SDL_Rect& r : last) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  drawn->clear();
  // y up from the bottom-left corner, as the animation is laid out.
  cairo_translate(cr, 0, kHeight);
  cairo_scale(cr, 1, -1);

  cairo_save(cr);
  cairo_translate(cr, i / 2, i / 2 + 300);
  cairo_rotate(cr, -0.7854);
  DrawPicture(cr, picture, drawn);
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
  DrawPicture(cr, picture, drawn);
  cairo_restore(cr);

  // Cairo takes a scale of nothing as an error that stops the context drawing for good: at i = 0
  // the figure is left out, as it draws nothing.
  if (i > 0) {
    cairo_save(cr);
    cairo_scale(cr, ((i * 400.0) / 500.0) / 40.0, ((i * 300.0) / 500.0) / 40.0);
    cairo_rotate(cr, -0.7854);
    DrawPicture(cr, picture, drawn);
    cairo_restore(cr);
  }

  cairo_translate(cr, 600, 150);
  DrawPicture(cr, picture, drawn);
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
    Boxes none, drawn;
    DrawFrame(cr, picture, i, j, none, true, &drawn);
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
  bool fresh = true;  // a new surface: drawn and sent whole
  auto canvas = [&]() -> bool {
    SDL_Surface* now = window ? SDL_GetWindowSurface(window) : nullptr;
    // Cairo's RGB24 is SDL's XRGB8888 word; ARGB8888 is the same with a byte Cairo leaves alone.
    if (!now || (now->format->format != SDL_PIXELFORMAT_RGB888 && now->format->format != SDL_PIXELFORMAT_ARGB8888)) {
      std::fprintf(stderr, "peer_cairo_sdl: no 32-bit window surface: %s\n", SDL_GetError());
      return false;
    }
    if (cr && now == surface && cairo_image_surface_get_data(target) == now->pixels) return true;
    if (cr) cairo_destroy(cr), cairo_surface_destroy(target);
    fresh = true;
    surface = now;
    target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                                                 surface->w, surface->h, surface->pitch);
    cr = cairo_create(target);
    return true;
  };
  if (!canvas()) return 1;

  Boxes last, drawn, sent;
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
    DrawFrame(cr, picture, i, j, last, fresh, &drawn);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "peer_cairo_sdl: %s\n", cairo_status_to_string(cairo_status(cr)));
      return 1;
    }
    cairo_surface_flush(target);
    if (fresh) {
      SDL_UpdateWindowSurface(window);
    } else {
      sent = last;
      sent.insert(sent.end(), drawn.begin(), drawn.end());
      if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window, sent.data(), int(sent.size()));
    }
    fresh = false;
    last.swap(drawn);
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
