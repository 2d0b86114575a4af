// Window records, stacking, hit testing, zooming and update areas.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/memory/memory.h"
#include "platform/windows/window_record.h"

namespace windows {
namespace {

WindowRef gFront = nullptr;
RgnHandle gGrayRgn = nullptr;

const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));

chrome::FrameLook LookOf(WindowRef w) {
  chrome::FrameLook look;
  look.title = w->title.c_str();
  look.hasTitleBar = w->hasTitleBar;
  look.active = w->active;
  look.hasClose = w->hasClose;
  look.hasZoom = w->hasZoom;
  look.closePressed = w->pressed == inGoAway;
  look.zoomPressed = w->pressed == inZoomIn || w->pressed == inZoomOut;
  look.titleBarHeight = kTitleBarHeight;
  look.frameWidth = kFrameWidth;
  return look;
}

Rect Offset(const Rect& r, int dh, int dv) {
  return Rect{SInt16(r.top + dv), SInt16(r.left + dh), SInt16(r.bottom + dv), SInt16(r.right + dh)};
}

void PostActivate(WindowRef w, bool active) {
  EventRecord e{};
  e.what = activateEvt;
  e.message = UInt32(reinterpret_cast<uintptr_t>(w));
  e.when = TickCount();
  e.where = events::MouseLocation();
  e.modifiers = active ? activeFlag : 0;
  events::PostEvent(e);
}

// The front visible window is the active one; frames follow when that changes, on the screen
// too: a window that a modal one covers only partly must not keep showing itself active.
void UpdateActivation() {
  WindowRef front = FrontWindow();
  for (WindowRef w = gFront; w; w = w->next) {
    bool active = w == front;
    if (w->active == active) continue;
    w->active = active;
    DrawFrame(w);
    if (w->visible) ComposeArea(StructureOf(w));
    PostActivate(w, active);
  }
}

void Unlink(WindowRef w) {
  for (WindowRef* link = &gFront; *link; link = &(*link)->next) {
    if (*link == w) {
      *link = w->next;
      w->next = nullptr;
      return;
    }
  }
}

void LinkBehind(WindowRef w, WindowRef behind) {
  if (behind == kInFront || !IsWindow(behind)) {
    if (behind == nullptr) {  // behind all
      WindowRef* link = &gFront;
      while (*link) link = &(*link)->next;
      *link = w;
      return;
    }
    w->next = gFront;
    gFront = w;
    return;
  }
  w->next = behind->next;
  behind->next = w;
}

void PortFlush(GrafPtr port, const Rect& dirty) { FlushWindow(port->window, dirty); }

WindowRef UpdateSource() { return NextWindowToUpdate(); }

// Gives the window a port of `width` x `height`, keeping what the old store held at its
// top-left; the rest is white.
bool ResizeStore(WindowRef w, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  size_t bytes = size_t(width) * size_t(height) * 4;
  auto* pixels = static_cast<UInt32*>(memory::Allocate(bytes, false));
  if (!pixels) return false;
  std::memset(pixels, 0xFF, bytes);
  if (w->content) {
    int rows = std::min(height, w->height), cols = std::min(width, w->width);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(pixels + size_t(y) * size_t(width), w->content + size_t(y) * size_t(w->width), size_t(cols) * 4);
    }
  }
  // Big-endian A,R,G,B bytes; the alpha byte is ignored so the screen stays opaque.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr pixman_format_code_t kPortFormat = PIXMAN_b8g8r8x8;
#else
  constexpr pixman_format_code_t kPortFormat = PIXMAN_x8r8g8b8;
#endif
  pixman_image_t* image = pixman_image_create_bits(kPortFormat, width, height, pixels, width * 4);
  if (!image) {
    std::free(pixels);
    return false;
  }
  if (w->contentImage) pixman_image_unref(w->contentImage);
  std::free(w->content);
  w->content = pixels;
  w->contentImage = image;
  w->width = width;
  w->height = height;
  WindowRef self = w;
  quickdraw::InitPort(&w->port, reinterpret_cast<Ptr>(pixels), long(width) * 4, short(width), short(height));
  w->port.window = self;
  w->port.flushProc = PortFlush;
  w->invalid = SectRect(w->invalid, w->port.portRect);
  return true;
}

void FreeStores(WindowRef w) {
  if (w->contentImage) pixman_image_unref(w->contentImage);
  if (w->frameImage) pixman_image_unref(w->frameImage);
  std::free(w->content);
  std::free(w->frame);
  pixman_region32_fini(&w->visRgn);
}

void Recompose(const Rect& a, const Rect& b) {
  RecalcVisible();
  ComposeArea(UnionRect(a, b));
}

WindowRef MakeWindow(const Rect& bounds, const std::string& title, bool visible, short procID, WindowRef behind,
                     bool goAway, long refCon, bool modal) {
  if (bounds.right < bounds.left || bounds.bottom < bounds.top) return nullptr;
  void* storage = AllocateRecord(sizeof(OpaqueWindowPtr));
  if (!storage) return nullptr;
  auto* w = new (storage) OpaqueWindowPtr;
  pixman_region32_init(&w->visRgn);
  w->bounds = bounds;
  w->title = title;
  w->procID = procID;
  w->modal = modal;
  w->refCon = refCon;
  w->visible = visible;
  switch (procID) {
    case documentProc:
    case noGrowDocProc:
    case zoomDocProc:
    case zoomNoGrow:
      w->hasTitleBar = true;
      w->hasClose = goAway;
      w->hasZoom = procID == zoomDocProc || procID == zoomNoGrow;
      break;
    case movableDBoxProc:
      w->hasTitleBar = true;
      break;
    default:
      w->hasTitleBar = modal && !title.empty();
      break;
  }
  if (!ResizeStore(w, bounds.right - bounds.left, bounds.bottom - bounds.top)) {
    FreeStores(w);
    w->~OpaqueWindowPtr();
    FreeRecord(storage, sizeof(OpaqueWindowPtr));
    return nullptr;
  }
  EnsureScreen();
  events::SetUpdateSource(UpdateSource);
  LinkBehind(w, behind);
  DrawFrame(w);
  if (visible) InvalWindowRect(w, &w->port.portRect);
  UpdateActivation();
  Rect s = StructureOf(w);
  Recompose(s, s);
  return w;
}

}  // namespace

WindowRef FirstWindow() { return gFront; }

bool IsWindow(WindowRef window) {
  if (!window) return false;
  for (WindowRef w = gFront; w; w = w->next) {
    if (w == window) return true;
  }
  return false;
}

Rect StructureOf(WindowRef w) {
  int top = kFrameWidth + (w->hasTitleBar ? kTitleBarHeight : 0);
  return Rect{SInt16(w->bounds.top - top), SInt16(w->bounds.left - kFrameWidth),
              SInt16(w->bounds.bottom + kFrameWidth), SInt16(w->bounds.right + kFrameWidth)};
}

void DrawFrame(WindowRef w) {
  Rect s = StructureOf(w);
  int width = s.right - s.left, height = s.bottom - s.top;
  if (width != w->frameWidth || height != w->frameHeight || !w->frame) {
    if (w->frameImage) pixman_image_unref(w->frameImage);
    std::free(w->frame);
    w->frameImage = nullptr;
    w->frame = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
    w->frameWidth = w->frame ? width : 0;
    w->frameHeight = w->frame ? height : 0;
    if (!w->frame) return;
    w->frameImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, w->frame, width * 4);
  }
  cairo_surface_t* surface = chrome::WrapPixels(w->frame, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::DrawWindowFrame(cr, width, height, LookOf(w));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

Rect UnionRect(const Rect& a, const Rect& b) {
  if (EmptyRect(&a)) return b;
  if (EmptyRect(&b)) return a;
  return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
              std::max(a.right, b.right)};
}

Rect SectRect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
         std::min(a.right, b.right)};
  if (EmptyRect(&r)) return Rect{0, 0, 0, 0};
  return r;
}

bool PointIn(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// Records live in the low 4 GB so that an event record's 32-bit message can carry a WindowRef.
void* AllocateRecord(size_t size) {
#if defined(MAP_32BIT)
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED) return p;
#endif
  for (uintptr_t hint = uintptr_t(1) << 28; hint < (uintptr_t(1) << 32); hint += uintptr_t(1) << 28) {
    void* q = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (q == MAP_FAILED) continue;
    if (reinterpret_cast<uintptr_t>(q) + size <= (uintptr_t(1) << 32)) return q;
    munmap(q, size);
  }
  return nullptr;
}

void FreeRecord(void* record, size_t size) { munmap(record, size); }

WindowRef NewModalWindow(const Rect& content, const char* titleOrNull, bool centred) {
  EnsureScreen();
  Rect r = content;
  if (centred) {
    int w = content.right - content.left, h = content.bottom - content.top;
    int left = (ScreenWidth() - w) / 2;
    int top = MenuBarHeight() + std::max(0, (ScreenHeight() - MenuBarHeight() - h) / 3);
    SetRect(&r, short(left), short(top), short(left + w), short(top + h));
  }
  return MakeWindow(r, titleOrNull ? titleOrNull : "", true, titleOrNull ? movableDBoxProc : dBoxProc, kInFront,
                    false, 0, true);
}

WindowRef NextWindowToUpdate() {
  for (WindowRef w = gFront; w; w = w->next) {
    if (w->visible && !EmptyRect(&w->invalid)) return w;
  }
  return nullptr;
}

void ResetForTesting() {
  while (gFront) {
    WindowRef w = gFront;
    gFront = w->next;
    FreeStores(w);
    w->~OpaqueWindowPtr();
    FreeRecord(w, sizeof(OpaqueWindowPtr));
  }
  ReleaseLayers();
  ReleaseScreen();
  SetPort(nullptr);
}

}  // namespace windows

using windows::IsWindow;
using windows::SectRect;
using windows::StructureOf;
using windows::UnionRect;

WindowRef NewCWindow(void*, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short procID,
                     WindowRef behind, Boolean goAwayFlag, long refCon) {
  if (!boundsRect) return nullptr;
  std::string text = title ? chrome::MacRomanToUtf8(title + 1, title[0]) : std::string();
  return windows::MakeWindow(*boundsRect, text, visible, procID, behind, goAwayFlag, refCon, false);
}

void DisposeWindow(WindowRef window) {
  if (!IsWindow(window)) return;
  Rect s = StructureOf(window);
  windows::Unlink(window);
  GrafPtr current;
  GetPort(&current);
  if (current == &window->port) SetPort(nullptr);
  windows::FreeStores(window);
  window->~OpaqueWindowPtr();
  windows::FreeRecord(window, sizeof(OpaqueWindowPtr));
  windows::UpdateActivation();
  windows::Recompose(s, s);
}

CGrafPtr GetWindowPort(WindowRef window) { return IsWindow(window) ? &window->port : nullptr; }

Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
  if (bounds) *bounds = IsWindow(window) ? window->port.portRect : Rect{0, 0, 0, 0};
  return bounds;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
  if (!IsWindow(window) || !globalBounds) return paramErr;
  Rect s = StructureOf(window);
  switch (regionCode) {
    case kWindowStructureRgn: *globalBounds = s; return noErr;
    case kWindowContentRgn: *globalBounds = window->bounds; return noErr;
    case kWindowTitleBarRgn:
      *globalBounds = window->hasTitleBar ? Rect{SInt16(s.top + windows::kFrameWidth), SInt16(s.left + windows::kFrameWidth),
                                                 SInt16(window->bounds.top), SInt16(s.right - windows::kFrameWidth)}
                                          : Rect{0, 0, 0, 0};
      return noErr;
    default: return paramErr;
  }
}

long GetWRefCon(WindowRef window) { return IsWindow(window) ? window->refCon : 0; }

WindowRef FrontWindow() {
  for (WindowRef w = windows::FirstWindow(); w; w = w->next) {
    if (w->visible) return w;
  }
  return nullptr;
}

void SelectWindow(WindowRef window) {
  if (!IsWindow(window) || windows::FirstWindow() == window) {
    if (IsWindow(window)) windows::UpdateActivation();
    return;
  }
  WindowRef oldFront = FrontWindow();
  windows::Unlink(window);
  windows::LinkBehind(window, windows::kInFront);
  windows::UpdateActivation();
  Rect a = StructureOf(window);
  Rect b = oldFront ? StructureOf(oldFront) : a;
  windows::Recompose(a, b);
}

void ShowWindow(WindowRef window) {
  if (!IsWindow(window) || window->visible) return;
  window->visible = true;
  InvalWindowRect(window, &window->port.portRect);
  windows::UpdateActivation();
  Rect s = StructureOf(window);
  windows::Recompose(s, s);
}

void HideWindow(WindowRef window) {
  if (!IsWindow(window) || !window->visible) return;
  window->visible = false;
  windows::UpdateActivation();
  Rect s = StructureOf(window);
  windows::Recompose(s, s);
}

Boolean IsWindowVisible(WindowRef window) { return IsWindow(window) && window->visible; }

void MoveWindow(WindowRef window, short hGlobal, short vGlobal, Boolean front) {
  if (!IsWindow(window)) return;
  Rect before = StructureOf(window);
  window->bounds = windows::Offset(window->bounds, hGlobal - window->bounds.left, vGlobal - window->bounds.top);
  if (front) SelectWindow(window);
  windows::Recompose(before, StructureOf(window));
}

WindowPartCode FindWindow(Point thePoint, WindowRef* window) {
  if (window) *window = nullptr;
  if (thePoint.v >= 0 && thePoint.v < windows::MenuBarHeight()) return inMenuBar;
  for (WindowRef w = windows::FirstWindow(); w; w = w->next) {
    if (!w->visible) continue;
    Rect s = StructureOf(w);
    if (!windows::PointIn(thePoint, s)) continue;
    if (window) *window = w;
    if (windows::PointIn(thePoint, w->bounds)) return inContent;
    if (!w->hasTitleBar) return w->modal ? inContent : inDrag;
    Point local{SInt16(thePoint.v - s.top), SInt16(thePoint.h - s.left)};
    chrome::FrameLook look = windows::LookOf(w);
    int width = s.right - s.left;
    if (w->hasClose && windows::PointIn(local, chrome::CloseBoxRect(width, look))) return inGoAway;
    if (w->hasZoom && windows::PointIn(local, chrome::ZoomBoxRect(width, look))) {
      return w->zoomed ? inZoomIn : inZoomOut;
    }
    return inDrag;
  }
  return inDesk;
}

void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front) {
  if (!IsWindow(window)) return;
  Rect before = StructureOf(window);
  Rect target;
  if (partCode == inZoomOut) {
    if (!window->zoomed) window->userState = window->bounds;
    int top = windows::MenuBarHeight() + windows::kFrameWidth + (window->hasTitleBar ? windows::kTitleBarHeight : 0);
    SetRect(&target, short(windows::kFrameWidth), short(top), short(windows::ScreenWidth() - windows::kFrameWidth),
            short(windows::ScreenHeight() - windows::kFrameWidth));
    if (EmptyRect(&target)) return;
    window->zoomed = true;
  } else if (partCode == inZoomIn) {
    if (!window->zoomed) return;
    target = window->userState;
    window->zoomed = false;
  } else {
    return;
  }
  if (!windows::ResizeStore(window, target.right - target.left, target.bottom - target.top)) return;
  window->bounds = target;
  windows::DrawFrame(window);
  if (front) {
    windows::Unlink(window);
    windows::LinkBehind(window, windows::kInFront);
    windows::UpdateActivation();
  }
  windows::Recompose(before, StructureOf(window));
}

OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) {
  if (!IsWindow(window) || !bounds) return paramErr;
  Rect r = SectRect(*bounds, window->port.portRect);
  window->invalid = UnionRect(window->invalid, r);
  return noErr;
}

OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) {
  if (!IsWindow(window) || !bounds) return paramErr;
  // The update area is one rectangle: it goes only when the valid one covers it.
  Rect both = SectRect(window->invalid, *bounds);
  if (!EmptyRect(&window->invalid) && both.top == window->invalid.top && both.left == window->invalid.left &&
      both.bottom == window->invalid.bottom && both.right == window->invalid.right) {
    window->invalid = Rect{0, 0, 0, 0};
  }
  return noErr;
}

void BeginUpdate(WindowRef window) {
  if (IsWindow(window)) window->invalid = Rect{0, 0, 0, 0};
}

void EndUpdate(WindowRef) {}

void DrawGrowIcon(WindowRef) {}

RgnHandle GetGrayRgn() {
  if (!windows::gGrayRgn) windows::gGrayRgn = NewRgn();
  Rect desk;
  SetRect(&desk, 0, short(windows::MenuBarHeight()), short(windows::ScreenWidth()), short(windows::ScreenHeight()));
  RectRgn(windows::gGrayRgn, &desk);
  return windows::gGrayRgn;
}
