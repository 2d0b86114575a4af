// The screen buffer and the composition of windows and layers onto it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/chrome/chrome.h"
#include "platform/host/host.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/port_formats.h"
#include "platform/types/word_blocks.h"
#include "platform/windows/window_record.h"

namespace windows {
namespace {

constexpr int kMenuBarHeight = 22;

struct Screen {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  pixman_image_t* image = nullptr;
  // The host's own buffer, composed into in place (not ours to free), and its generation.
  bool borrowed = false;
  uint64_t generation = 0;
};
Screen gScreen;

struct Layer {
  const uint32_t* pixels = nullptr;
  int stride = 0;
  Rect bounds{};
  pixman_image_t* image = nullptr;
};
Layer gMenuBar;
Layer gOverlay;

void SetLayer(Layer* layer, const uint32_t* pixels, int stride, const Rect& bounds) {
  if (layer->image) pixman_image_unref(layer->image);
  layer->image = nullptr;
  layer->pixels = pixels;
  layer->stride = stride;
  layer->bounds = bounds;
  int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (pixels && w > 0 && h > 0) {
    layer->image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                            const_cast<uint32_t*>(pixels), stride);
  }
}

pixman_color_t PixmanColor(uint32_t rgb) {
  auto widen = [](uint32_t c) { return uint16_t(c * 0x101); };
  return pixman_color_t{widen((rgb >> 16) & 0xFF), widen((rgb >> 8) & 0xFF), widen(rgb & 0xFF), 0xFFFF};
}

void FillScreen(const Rect& r, uint32_t rgb) {
  pixman_color_t color = PixmanColor(rgb);
  pixman_rectangle16_t box{r.left, r.top, uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)};
  pixman_image_fill_rectangles(PIXMAN_OP_SRC, gScreen.image, &color, 1, &box);
}

// Draws one image whose top-left lies at `origin` (global) into `area` of the screen.
void Blit(pixman_op_t op, pixman_image_t* image, int originH, int originV, const Rect& area) {
  if (EmptyRect(&area)) return;
  pixman_image_composite32(op, image, nullptr, gScreen.image, area.left - originH, area.top - originV, 0, 0,
                           area.left, area.top, area.right - area.left, area.bottom - area.top);
}

Rect ScreenRect() { return Rect{0, 0, SInt16(gScreen.height), SInt16(gScreen.width)}; }

uint32_t* ScreenRow(int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(gScreen.pixels) + size_t(y) * size_t(gScreen.stride));
}

// One row of a window's big-endian A, R, G, B bytes as opaque native words, written only where
// they differ from what `to` holds. Returns the columns written as [*first, *last), or false when
// the row was already on the screen: a frame of the animation redraws its whole window though
// most of it stays as it was.
WORD_BLOCK_ROWS bool ConvertRow(const uint8_t* __restrict from, uint32_t* __restrict to, int count, int* first,
                                int* last) {
  auto convert = [from](size_t x, uint32_t) {
    uint32_t v;
    std::memcpy(&v, from + x * 4, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return 0xFF000000u | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
#else
    return 0xFF000000u | v;
#endif
  };
  size_t begin, end;
  if (!StoreChangedWords<uint32_t>(to, size_t(count), convert, &begin, &end)) return false;
  *first = int(begin);
  *last = int(end);
  return true;
}

// Which columns of each row a flush looks at: rows[y - top] shifted by `left`, in global
// coordinates; every column when `rows` is NULL.
struct DrawnRows {
  const PortSpan* rows = nullptr;
  int top = 0, left = 0;
};

// A window's content into `area` (global, inside its bounds) of the screen, only in the columns
// `drawn` names. pixman has no fast path from the store's byte order to the screen's, and its
// general one took five times as long. Returns the rectangle of the screen that changed.
Rect BlitContent(const Record* w, const Rect& globalArea, DrawnRows drawn = DrawnRows{}) {
  const Rect store{w->bounds.top, w->bounds.left, SInt16(w->bounds.top + w->height),
                   SInt16(w->bounds.left + w->width)};
  const Rect area = SectRect(SectRect(globalArea, store), ScreenRect());
  Rect changed{0, 0, 0, 0};
  if (EmptyRect(&area)) return changed;
  // Row y's columns to look at, in at most two pieces: only those drawn, and not the ones between
  // figures apart on the row.
  auto pieces = [&](int y, int* lefts, int* rights) {
    int n = 0;
    auto add = [&](int left, int right) {
      left = std::max(left, int(area.left));
      right = std::min(right, int(area.right));
      if (right > left) lefts[n] = left, rights[n++] = right;
    };
    if (!drawn.rows) {
      add(area.left, area.right);
      return n;
    }
    const PortSpan& span = drawn.rows[y - drawn.top];
    if (span.gapX2 > span.gapX1) {
      add(span.x1 + drawn.left, span.gapX1 + drawn.left);
      add(span.gapX2 + drawn.left, span.x2 + drawn.left);
    } else {
      add(span.x1 + drawn.left, span.x2 + drawn.left);
    }
    return n;
  };
  auto storeAt = [&](int y, int x) {
    return reinterpret_cast<const uint8_t*>(w->content + size_t(y - w->bounds.top) * size_t(w->width) +
                                            size_t(x - w->bounds.left));
  };
  // The screen may be a segment shared with the display, of small pages, where a row is a page:
  // each row's first touch then misses the address translation caches, and the prefetchers stop
  // at the page's end. Asking for the pieces a few rows ahead lets those misses overlap.
  constexpr int kAhead = 3, kLinesAhead = 4;
  auto ask = [&](int y) {
    if (y >= area.bottom) return;
    int lefts[2], rights[2];
    const int n = pieces(y, lefts, rights);
    for (int k = 0; k < n; ++k) {
      const int end = std::min(rights[k], lefts[k] + kLinesAhead * 16);
      for (int x = lefts[k]; x < end; x += 16) {
        __builtin_prefetch(ScreenRow(y) + x, 1);
        __builtin_prefetch(storeAt(y, x));
      }
    }
  };
  for (int y = area.top; y < area.top + kAhead; ++y) ask(y);
  for (int y = area.top; y < area.bottom; ++y) {
    ask(y + kAhead);
    int lefts[2], rights[2];
    const int n = pieces(y, lefts, rights);
    for (int k = 0; k < n; ++k) {
      int first, last;
      if (!ConvertRow(storeAt(y, lefts[k]), ScreenRow(y) + lefts[k], rights[k] - lefts[k], &first, &last)) continue;
      Rect row{SInt16(y), SInt16(lefts[k] + first), SInt16(y + 1), SInt16(lefts[k] + last)};
      changed = EmptyRect(&changed) ? row : UnionRect(changed, row);
    }
  }
  return changed;
}

// The screen's native words where a window is shown in place back into its store, as the bytes
// A, R, G, B.
void CopyBack(Record* w) {
  const Rect r = SectRect(w->shownAt, ScreenRect());
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* from = ScreenRow(y) + r.left;
    uint32_t* to = w->content + size_t(y - w->shownAt.top) * size_t(w->width) + size_t(r.left - w->shownAt.left);
    for (int x = 0; x < r.right - r.left; ++x)
      to[x] = quickdraw::kLittleEndianHost ? __builtin_bswap32(from[x]) : from[x];
  }
}

bool ShownOnThisScreen(const Record* w) {
  return w->onScreen && w->shownPixels == gScreen.pixels && w->shownGeneration == gScreen.generation;
}

// `screenHolds`: the screen the window was shown on still holds what was drawn there. When it
// does not (the host replaced its buffer), the store keeps its last settled pixels, and the
// drawing layer's note of them is dropped with the new stamp.
void Settle(Record* w, bool screenHolds) {
  if (!w || !w->onScreen) return;
  if (screenHolds && ShownOnThisScreen(w)) CopyBack(w);
  w->onScreen = false;
  quickdraw::NewPixelStamp(&w->port);
}

void SettleAll(bool screenHolds) {
  for (Record* w = FirstWindow(); w; w = w->next) Settle(w, screenHolds);
}

void Present(const Rect& r) {
  if (EmptyRect(&r)) return;
  host::Current()->Present(gScreen.pixels, gScreen.stride,
                           host::Area{r.left, r.top, r.right - r.left, r.bottom - r.top});
}

// Back to front: the window behind is painted first.
void ComposeWindows(const Record* w, const Rect& area) {
  if (!w) return;
  ComposeWindows(w->next, area);
  if (!w->visible) return;
  Rect s = StructureOf(w);
  if (w->frameImage) Blit(PIXMAN_OP_SRC, w->frameImage, s.left, s.top, SectRect(area, s));
  BlitContent(w, SectRect(area, w->bounds));
}

// A window the screen shrank under is moved back until this much of its title bar shows (all of
// it when narrower), and the whole of its height: enough to take hold of it and drag it.
constexpr int kReachable = 48;

void KeepReachable(int width, int height) {
  for (Record* w = FirstWindow(); w; w = w->next) {
    Rect s = StructureOf(w);
    int bar = w->bounds.top - s.top;  // title bar and top frame
    int grip = std::min(kReachable, s.right - s.left);
    int dh = std::min(0, width - grip - s.left);
    int dv = std::max(std::min(0, height - bar - s.top), kMenuBarHeight - s.top);
    if (dh == 0 && dv == 0) continue;
    w->bounds = Rect{SInt16(w->bounds.top + dv), SInt16(w->bounds.left + dh), SInt16(w->bounds.bottom + dv),
                     SInt16(w->bounds.right + dh)};
  }
}

void (*gRedrawMenuBar)() = nullptr;

// What windows flushed while the host was not showing the screen: composed when it is again.
Rect gUnseen{0, 0, 0, 0};

// The host is about to replace the buffer the screen is: what windows drew on it goes back to
// their stores while it still holds that.
void TakeBackFromHost() {
  if (gScreen.borrowed) SettleAll(true);
}

// The host's screen changed size, or is shown again, between inputs.
void FollowHost() {
  EnsureScreen();
  if (EmptyRect(&gUnseen) || !host::Current()->Showing()) return;
  Rect area = gUnseen;
  gUnseen = Rect{0, 0, 0, 0};
  ComposeArea(area);
}

}  // namespace

int MenuBarHeight() { return kMenuBarHeight; }

void EnsureScreen() {
  host::Host* h = host::Current();
  int width = h->ScreenWidth(), height = h->ScreenHeight();
  // Where the host shows a buffer of its own, the screen is that buffer: nothing is copied.
  int hostStride = 0;
  uint64_t generation = 0;
  uint32_t* hostPixels = h->Framebuffer(&hostStride, &generation);
  if (hostPixels && hostStride < width * 4) hostPixels = nullptr;
  const bool sameSize = gScreen.pixels && width == gScreen.width && height == gScreen.height;
  const bool sameBuffer = hostPixels ? gScreen.borrowed && hostPixels == gScreen.pixels &&
                                           hostStride == gScreen.stride && generation == gScreen.generation
                                     : !gScreen.borrowed;
  if (sameSize && sameBuffer) return;
  host::SetScreenChangeProc(FollowHost);
  host::SetScreenReleaseProc(TakeBackFromHost);
  bool resized = gScreen.pixels != nullptr && !sameSize;
  ReleaseScreen();
  if (width <= 0 || height <= 0) return;
  if (resized) KeepReachable(width, height);
  gScreen.width = width;
  gScreen.height = height;
  if (hostPixels) {
    gScreen.pixels = hostPixels;
    gScreen.stride = hostStride;
    gScreen.borrowed = true;
    gScreen.generation = generation;
  } else {
    gScreen.stride = width * 4;
    gScreen.pixels = static_cast<uint32_t*>(memory::Allocate(size_t(width) * size_t(height) * 4, true));
  }
  if (!gScreen.pixels) {
    gScreen = Screen{};
    return;
  }
  gScreen.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, gScreen.pixels, gScreen.stride);
  RecalcVisible();
  // The bar is drawn again across the new width (composing the screen's top as it goes).
  if (resized && gRedrawMenuBar && gMenuBar.image) {
    gRedrawMenuBar();
    if (gScreen.width != width || gScreen.height != height) return;  // the host moved on meanwhile
  }
  ComposeArea(ScreenRect());
}

void ReleaseScreen() {
  // A buffer of our own still holds what was drawn on it; the host's may be gone already.
  SettleAll(!gScreen.borrowed);
  gUnseen = Rect{0, 0, 0, 0};  // a new screen is composed whole
  if (gScreen.image) pixman_image_unref(gScreen.image);
  if (!gScreen.borrowed) std::free(gScreen.pixels);
  gScreen = Screen{};
}

const uint32_t* ScreenPixels() {
  EnsureScreen();
  return gScreen.pixels;
}
int ScreenWidth() {
  EnsureScreen();
  return gScreen.width;
}
int ScreenHeight() {
  EnsureScreen();
  return gScreen.height;
}
int ScreenStride() {
  EnsureScreen();
  return gScreen.stride;
}

void ComposeArea(const Rect& globalArea) {
  EnsureScreen();
  if (!gScreen.pixels) return;
  Rect area = SectRect(globalArea, ScreenRect());
  if (EmptyRect(&area)) return;
  // What windows drew in place there goes back to their stores first, to be composed from them.
  // They are drawn in their stores from here: what is composed now may cover them before the
  // manager works out again what does (a window brought in front is composed first).
  for (Record* w = FirstWindow(); w; w = w->next) {
    const Rect touched = SectRect(area, w->shownAt);
    if (ShownOnThisScreen(w) && !EmptyRect(&touched)) Settle(w, true);
  }
  FillScreen(area, chrome::kDesktop);
  ComposeWindows(FirstWindow(), area);
  Rect bar{0, 0, SInt16(kMenuBarHeight), SInt16(gScreen.width)};
  if (gMenuBar.image) {
    Blit(PIXMAN_OP_SRC, gMenuBar.image, 0, 0, SectRect(area, bar));
  } else {
    Rect r = SectRect(area, bar);
    if (!EmptyRect(&r)) FillScreen(r, chrome::kMenuBar);
  }
  if (gOverlay.image) {
    Blit(PIXMAN_OP_OVER, gOverlay.image, gOverlay.bounds.left, gOverlay.bounds.top,
         SectRect(area, gOverlay.bounds));
  }
  Present(area);
}

void RecalcVisible() {
  SettleAll(true);  // what covers a window, or where it is, is about to change
  pixman_region32_t covered;
  pixman_region32_init_rect(&covered, 0, 0, unsigned(std::max(gScreen.width, 0)), kMenuBarHeight);
  if (gOverlay.image) {
    const Rect& o = gOverlay.bounds;
    pixman_region32_union_rect(&covered, &covered, o.left, o.top, unsigned(o.right - o.left),
                               unsigned(o.bottom - o.top));
  }
  for (Record* w = FirstWindow(); w; w = w->next) {
    pixman_region32_fini(&w->visRgn);
    Rect c = SectRect(w->bounds, ScreenRect());
    if (!w->visible || EmptyRect(&c)) {
      pixman_region32_init(&w->visRgn);
      continue;
    }
    pixman_region32_init_rect(&w->visRgn, c.left, c.top, unsigned(c.right - c.left), unsigned(c.bottom - c.top));
    pixman_region32_subtract(&w->visRgn, &w->visRgn, &covered);
    Rect s = StructureOf(w);
    pixman_region32_union_rect(&covered, &covered, s.left, s.top, unsigned(s.right - s.left),
                               unsigned(s.bottom - s.top));
  }
  pixman_region32_fini(&covered);
}

bool ScreenShowing() { return host::Current()->Showing(); }

void FlushWindow(WindowRef window, const Rect& localArea, const PortSpan* rows) {
  EnsureScreen();
  const Record* w = RecordOf(window);
  if (!w || !w->visible || !gScreen.pixels) return;
  Rect g{SInt16(localArea.top + w->bounds.top), SInt16(localArea.left + w->bounds.left),
         SInt16(localArea.bottom + w->bounds.top), SInt16(localArea.right + w->bounds.left)};
  g = SectRect(g, w->bounds);
  if (EmptyRect(&g)) return;
  if (!ScreenShowing()) {
    gUnseen = UnionRect(gUnseen, g);
    return;
  }
  if (w->onScreen) {
    Present(SectRect(g, ScreenRect()));  // drawn there already
    return;
  }
  int count = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&w->visRgn, &count);
  Rect changed{0, 0, 0, 0};
  for (int k = 0; k < count; ++k) {
    Rect box{SInt16(boxes[k].y1), SInt16(boxes[k].x1), SInt16(boxes[k].y2), SInt16(boxes[k].x2)};
    Rect r = SectRect(box, g);
    if (EmptyRect(&r)) continue;
    const DrawnRows drawn{rows, localArea.top + w->bounds.top, w->bounds.left};
    Rect c = BlitContent(w, r, drawn);
    if (!EmptyRect(&c)) changed = EmptyRect(&changed) ? c : UnionRect(changed, c);
  }
  Present(changed);
}

UInt32* ShowInPlace(Record* w, long* rowBytes) {
  if (!w) return nullptr;
  EnsureScreen();
  const Rect& b = w->bounds;
  const pixman_box32_t* shown = pixman_region32_extents(&w->visRgn);
  const bool whole = gScreen.pixels && ScreenShowing() && w->visible && gScreen.stride % 4 == 0 &&
                     pixman_region32_n_rects(&w->visRgn) == 1 && shown->x1 == b.left && shown->y1 == b.top &&
                     shown->x2 == b.right && shown->y2 == b.bottom && b.right - b.left == w->width &&
                     b.bottom - b.top == w->height && w->port.pixMap.rowBytes == w->width * 4;
  const bool same = ShownOnThisScreen(w) && w->shownAt.left == b.left && w->shownAt.top == b.top;
  if (!whole || !same) SettleStore(w);
  if (!whole) return nullptr;
  if (!same) {
    // From here the screen is the window's pixels: it shows the store exactly first.
    Present(BlitContent(w, b));
    quickdraw::NewPixelStamp(&w->port);
    w->onScreen = true;
    w->shownAt = b;
    w->shownPixels = gScreen.pixels;
    w->shownGeneration = gScreen.generation;
  }
  *rowBytes = gScreen.stride;
  return ScreenRow(b.top) + b.left;
}

void SettleStore(Record* w) { Settle(w, true); }

void SetMenuBarRedraw(void (*redraw)()) { gRedrawMenuBar = redraw; }

void SetMenuBarLayer(const uint32_t* pixels, int strideBytes) {
  EnsureScreen();
  SetLayer(&gMenuBar, pixels, strideBytes, Rect{0, 0, SInt16(kMenuBarHeight), SInt16(gScreen.width)});
}

void SetOverlay(const uint32_t* pixels, int strideBytes, const Rect& globalBounds) {
  EnsureScreen();
  Rect old = gOverlay.image ? gOverlay.bounds : Rect{0, 0, 0, 0};
  SetLayer(&gOverlay, pixels, strideBytes, globalBounds);
  RecalcVisible();
  if (!EmptyRect(&old)) ComposeArea(old);
}

void RefreshScreen(const Rect& globalArea) { ComposeArea(globalArea); }

void CopyNativeToPort(const uint32_t* src, int srcStrideBytes, WindowRef ref, const Rect& dst) {
  Record* window = RecordOf(ref);
  if (!window || !src) return;
  Rect r = SectRect(dst, window->port.portRect);
  if (EmptyRect(&r)) return;
  int width = r.right - r.left, height = r.bottom - r.top;
  // `src` starts at dst's top-left, whatever the clipping took off.
  pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.right - dst.left, dst.bottom - dst.top,
                                                  const_cast<uint32_t*>(src), srcStrideBytes);
  pixman_image_t* to =
      pixman_image_create_bits(quickdraw::kPortPixman, window->width, window->height,
                               reinterpret_cast<uint32_t*>(quickdraw::WritablePixels(&window->port)), window->width * 4);
  if (from && to) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, r.left - dst.left, r.top - dst.top, 0, 0, r.left, r.top,
                             width, height);
  }
  if (from) pixman_image_unref(from);
  if (to) pixman_image_unref(to);
}

void ReleaseLayers() {
  SetLayer(&gMenuBar, nullptr, 0, Rect{});
  SetLayer(&gOverlay, nullptr, 0, Rect{});
}

}  // namespace windows
