// Window records, stacking, hit testing, zooming and update areas.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/port_formats.h"
#include "platform/types/ref_table.h"
#include "platform/windows/window_record.h"

namespace windows {
namespace {

// Keeps the windows in one linked list, front to back, and turns each ref into its record through
// a table. Creating, selecting, moving, zooming and disposing change the list or a record's bounds
// first, then call Recompose, which works out what is visible and repaints the old and new places.
// UpdateActivation follows the front visible window, redrawing frames and posting activate events.
// A window draws through a port over its own pixel store, and the port's procs lead back here to
// flush that store or to draw straight on the screen.
Record* gFront = nullptr;
RgnHandle gGrayRgn = nullptr;

// Not NULL and not found in the table: LinkBehind depends on both to tell "in front of all" from
// "behind all".
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));

// The table behind WindowRefs: tag 0, so that a ref fits an event record's 32-bit message.
RefTable<Record> gTable;

WindowRef Enter(Record* w) { return reinterpret_cast<WindowRef>(gTable.Enter(w)); }

void Leave(WindowRef ref) { gTable.Leave(reinterpret_cast<uintptr_t>(ref)); }

void FreeStores(Record* w);

// The record must be out of the list, or not yet in it, since nothing here unlinks it. The ref is
// given up before the delete because it is read from the record.
void Destroy(Record* w) {
  FreeStores(w);
  Leave(w->ref);
  delete w;
}

// The look borrows the title's characters from the record, so it must not outlive the record or a
// change of its title.
chrome::FrameLook LookOf(const Record* w) {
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

// The ref travels as the 32-bit message. Deactivation is the same event with the active flag
// clear.
void PostActivate(const Record* w, bool active) {
  EventRecord e{};
  e.what = activateEvt;
  e.message = UInt32(reinterpret_cast<uintptr_t>(w->ref));
  e.when = TickCount();
  e.where = events::MouseLocation();
  e.modifiers = active ? activeFlag : 0;
  events::PostEvent(e);
}

bool gModalUp = false;
ModalChangeProc gModalChange = nullptr;

// The front visible window is the active one; frames follow when that changes, on the screen
// too: a window that a modal one covers only partly must not keep showing itself active.
void UpdateActivation() {
  // NULL when no window is visible, and then the loop deactivates whichever window was active.
  Record* front = RecordOf(FrontWindow());
  for (Record* w = gFront; w; w = w->next) {
    bool active = w == front;
    // Only a window whose state changes is redrawn and gets an event, so calling this again with
    // nothing changed posts nothing. The walk goes front to back: a window just brought forward
    // gets its activation posted before the old one's deactivation.
    if (w->active == active) continue;
    w->active = active;
    DrawFrame(w);
    if (w->visible) ComposeArea(StructureOf(w));
    PostActivate(w, active);
  }
  bool modal = ModalWindowUp();
  if (modal != gModalUp) {
    // Stored before the callback, so that a nested call made from it does not report the same
    // change again.
    gModalUp = modal;
    if (gModalChange) gModalChange();
  }
}

void Unlink(Record* w) {
  for (Record** link = &gFront; *link; link = &(*link)->next) {
    if (*link == w) {
      *link = w->next;
      // LinkBehind's "behind all" branch appends the record without setting its next, so a stale
      // link here would join the list to itself.
      w->next = nullptr;
      return;
    }
  }
}

// A `behind` that names no live window puts `w` in front, unless it is NULL, which means the back.
// So kInFront and the ref of a disposed window act alike.
void LinkBehind(Record* w, WindowRef behind) {
  Record* after = RecordOf(behind);
  if (!after) {
    if (behind == nullptr) {  // behind all
      Record** link = &gFront;
      while (*link) link = &(*link)->next;
      *link = w;
      return;
    }
    w->next = gFront;
    gFront = w;
    return;
  }
  w->next = after->next;
  after->next = w;
}

void PortFlush(GrafPtr port, const Rect& dirty, const PortSpan* rows) { FlushWindow(port->window, dirty, rows); }

// What a window draws is seen only while the host shows the screen.
bool PortSeen(GrafPtr) { return ScreenShowing(); }

// The port's window may no longer have a record; ShowInPlace and SettleStore both accept NULL.
UInt32* PortShown(GrafPtr port, long* rowBytes) { return ShowInPlace(RecordOf(port->window), rowBytes); }
void PortSettle(GrafPtr port) { SettleStore(RecordOf(port->window)); }

WindowRef UpdateSource() { return NextWindowToUpdate(); }

// Gives the window a port of `width` x `height`, keeping what the old store held at its
// top-left; the rest is white.
bool ResizeStore(Record* w, int width, int height) {
  SettleStore(w);  // the old store is copied from
  // An empty content rectangle still gets a store of one pixel, so a 0 x 50 window has a 1 x 50
  // store while its bounds stay empty.
  width = std::max(width, 1);
  height = std::max(height, 1);
  size_t bytes = size_t(width) * size_t(height) * 4;
  auto* pixels = static_cast<UInt32*>(memory::Allocate(bytes, false));
  if (!pixels) return false;
  // All four bytes at 0xFF make opaque white whatever the order of the channels.
  std::memset(pixels, 0xFF, bytes);
  if (w->content) {
    // Copied row by row because the two stores differ in row length: growing from 100 x 50 to 200
    // x 80 copies 50 rows of 100 words, each to a row of 200.
    int rows = std::min(height, w->height), cols = std::min(width, w->width);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(pixels + size_t(y) * size_t(width), w->content + size_t(y) * size_t(w->width), size_t(cols) * 4);
    }
  }
  // The image refers to `pixels` without owning them, hence the separate free. The old store is
  // released only once both new parts exist, so a failure leaves the window with its old pixels.
  pixman_image_t* image = pixman_image_create_bits(quickdraw::kPortPixmanOpaque, width, height, pixels, width * 4);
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
  quickdraw::InitPort(&w->port, reinterpret_cast<Ptr>(pixels), long(width) * 4, short(width), short(height));
  // The window and the procs are put in after InitPort, so that setting up the port cannot undo
  // them.
  w->port.window = w->ref;
  w->port.flushProc = PortFlush;
  w->port.seenProc = PortSeen;
  w->port.shownProc = PortShown;
  w->port.settleProc = PortSettle;
  w->invalid = SectRect(w->invalid, w->port.portRect);
  return true;
}

// Also serves a half-built record, as missing images are skipped and freeing NULL does nothing,
// but visRgn must have been initialised. The pointers are left dangling, so the record has to be
// deleted next.
void FreeStores(Record* w) {
  if (w->contentImage) pixman_image_unref(w->contentImage);
  if (w->frameImage) pixman_image_unref(w->frameImage);
  std::free(w->content);
  std::free(w->frame);
  pixman_region32_fini(&w->visRgn);
}

// Callers change bounds or stacking first. RecalcVisible then settles each window drawn in place,
// from where it was shown rather than from its new bounds, and only after that is the area painted
// from the stores.
void Recompose(const Rect& a, const Rect& b) {
  RecalcVisible();
  ComposeArea(UnionRect(a, b));
}

// A press the program answers by ending: a window's close box.
bool InCloseBox(Point where) {
  WindowRef window = nullptr;
  return FindWindow(where, &window) == inGoAway;
}

WindowRef MakeWindow(const Rect& bounds, const std::string& title, bool visible, short procID, WindowRef behind,
                     bool goAway, long refCon, bool modal) {
  // Inverted rectangles are refused; ones of zero width or height pass, and ResizeStore gives them
  // a minimal store.
  if (bounds.right < bounds.left || bounds.bottom < bounds.top) return nullptr;
  auto* w = new Record;
  // Done before anything can fail: FreeStores and RecalcVisible both finalise this region and need
  // it valid.
  pixman_region32_init(&w->visRgn);
  // Entered before ResizeStore, which copies the ref into the port for the flush and show procs to
  // find the record by.
  w->ref = Enter(w);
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
      // Other kinds get a title bar only when modal and titled, and `goAway` is ignored for them.
      w->hasTitleBar = modal && !title.empty();
      break;
  }
  if (!w->ref || !ResizeStore(w, bounds.right - bounds.left, bounds.bottom - bounds.top)) {
    if (w->ref) {
      Destroy(w);
    } else {
      FreeStores(w);
      delete w;
    }
    return nullptr;
  }
  EnsureScreen();
  events::SetUpdateSource(UpdateSource);
  events::SetEndingPressProc(InCloseBox);
  LinkBehind(w, behind);
  // UpdateActivation draws a frame only when the active state changes, so a window opened behind
  // others would have no frame without this call.
  DrawFrame(w);
  if (visible) InvalWindowRect(w->ref, &w->port.portRect);
  UpdateActivation();
  Rect s = StructureOf(w);
  Recompose(s, s);
  return w->ref;
}

}  // namespace

Record* RecordOf(WindowRef window) { return gTable.Find(reinterpret_cast<uintptr_t>(window)); }

Record* FirstWindow() { return gFront; }

Rect StructureOf(const Record* w) {
  int top = kFrameWidth + (w->hasTitleBar ? kTitleBarHeight : 0);
  return Rect{SInt16(w->bounds.top - top), SInt16(w->bounds.left - kFrameWidth),
              SInt16(w->bounds.bottom + kFrameWidth), SInt16(w->bounds.right + kFrameWidth)};
}

void DrawFrame(Record* w) {
  Rect s = StructureOf(w);
  int width = s.right - s.left, height = s.bottom - s.top;
  // The pixels are reallocated only when the structure's size changes; a change of title or
  // activation draws over the same buffer.
  if (width != w->frameWidth || height != w->frameHeight || !w->frame) {
    if (w->frameImage) pixman_image_unref(w->frameImage);
    std::free(w->frame);
    // Cleared so that a failed allocation leaves no dangling image; ComposeWindows skips a window
    // without one, and the zeroed size lets a later call try again.
    w->frameImage = nullptr;
    w->frame = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
    w->frameWidth = w->frame ? width : 0;
    w->frameHeight = w->frame ? height : 0;
    if (!w->frame) return;
    w->frameImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, w->frame, width * 4);
  }
  // Cairo draws into the memory frameImage was made over, so the next composition picks the result
  // up without a copy.
  cairo_surface_t* surface = chrome::WrapPixels(w->frame, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::DrawWindowFrame(cr, width, height, LookOf(w));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

Rect UnionRect(const Rect& a, const Rect& b) {
  // An empty rectangle must not count: joining {0, 0, 0, 0} with one at top 100, left 50 would
  // stretch the result to the screen's corner.
  if (EmptyRect(&a)) return b;
  if (EmptyRect(&b)) return a;
  return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
              std::max(a.right, b.right)};
}

Rect SectRect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
         std::min(a.right, b.right)};
  // Rectangles that miss each other give inverted edges, such as rows 0 to 10 and 20 to 30 giving
  // top 20, bottom 10; these become all zeros.
  if (EmptyRect(&r)) return Rect{0, 0, 0, 0};
  return r;
}

// The right and bottom edges are outside, so a point on the border of two adjoining rectangles
// belongs to one of them.
bool PointIn(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

WindowRef NewModalWindow(const Rect& content, const char* titleOrNull, bool centred) {
  EnsureScreen();
  Rect r = content;
  if (centred) {
    int w = content.right - content.left, h = content.bottom - content.top;
    int left = (ScreenWidth() - w) / 2;
    // A third of the spare height goes above the content: on a screen 600 high with a menu bar of
    // 22, content 278 high starts at 22 + 300 / 3 = 122. Content too tall to fit starts right
    // under the bar.
    int top = MenuBarHeight() + std::max(0, (ScreenHeight() - MenuBarHeight() - h) / 3);
    SetRect(&r, short(left), short(top), short(left + w), short(top + h));
  }
  return MakeWindow(r, titleOrNull ? titleOrNull : "", true, titleOrNull ? movableDBoxProc : dBoxProc, kInFront,
                    false, 0, true);
}

bool ModalWindowUp() {
  for (Record* w = gFront; w; w = w->next) {
    if (w->visible && w->modal) return true;
  }
  return false;
}

void SetModalChangeProc(ModalChangeProc proc) { gModalChange = proc; }

// Gives the same window on each call until its update area is emptied, by BeginUpdate or by a
// covering ValidWindowRect.
WindowRef NextWindowToUpdate() {
  for (Record* w = gFront; w; w = w->next) {
    if (w->visible && !EmptyRect(&w->invalid)) return w->ref;
  }
  return nullptr;
}

void ResetForTesting() {
  while (gFront) {
    Record* w = gFront;
    // The list moves on before the record goes, and is empty by the time ReleaseScreen walks it to
    // settle windows.
    gFront = w->next;
    Destroy(w);
  }
  gModalUp = false;
  ReleaseLayers();
  ReleaseScreen();
  SetPort(nullptr);
}

}  // namespace windows

using windows::Record;
using windows::RecordOf;
using windows::SectRect;
using windows::StructureOf;
using windows::UnionRect;

WindowRef NewCWindow(void*, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short procID,
                     WindowRef behind, Boolean goAwayFlag, long refCon) {
  if (!boundsRect) return nullptr;
  // A Pascal string: the first byte is the length and the text follows, so 3, 'A', 'b', 'c' is
  // "Abc".
  std::string text = title ? chrome::MacRomanToUtf8(title + 1, title[0]) : std::string();
  return windows::MakeWindow(*boundsRect, text, visible, procID, behind, goAwayFlag, refCon, false);
}

void DisposeWindow(WindowRef window) {
  Record* w = RecordOf(window);
  if (!w) return;
  // Taken while the record exists, since the place it leaves is repainted after it is destroyed.
  Rect s = StructureOf(w);
  windows::Unlink(w);
  GrafPtr current;
  GetPort(&current);
  // The port is a member of the record, so leaving it current would leave a dangling pointer.
  if (current == &w->port) SetPort(nullptr);
  windows::Destroy(w);
  windows::UpdateActivation();
  windows::Recompose(s, s);
}

// Points into the record, so it is good only until DisposeWindow.
CGrafPtr GetWindowPort(WindowRef window) {
  Record* w = RecordOf(window);
  return w ? &w->port : nullptr;
}

Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
  Record* w = RecordOf(window);
  if (bounds) *bounds = w ? w->port.portRect : Rect{0, 0, 0, 0};
  return bounds;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
  Record* w = RecordOf(window);
  if (!w || !globalBounds) return paramErr;
  Rect s = StructureOf(w);
  switch (regionCode) {
    case kWindowStructureRgn: *globalBounds = s; return noErr;
    case kWindowContentRgn: *globalBounds = w->bounds; return noErr;
    // The strip between the side frames, from below the top frame down to the content. A window
    // without a title bar gives an empty rectangle and still noErr.
    case kWindowTitleBarRgn:
      *globalBounds = w->hasTitleBar ? Rect{SInt16(s.top + windows::kFrameWidth), SInt16(s.left + windows::kFrameWidth),
                                            SInt16(w->bounds.top), SInt16(s.right - windows::kFrameWidth)}
                                     : Rect{0, 0, 0, 0};
      return noErr;
    default: return paramErr;
  }
}

long GetWRefCon(WindowRef window) {
  Record* w = RecordOf(window);
  return w ? w->refCon : 0;
}

WindowRef FrontWindow() {
  for (Record* w = windows::FirstWindow(); w; w = w->next) {
    if (w->visible) return w->ref;
  }
  return nullptr;
}

void SelectWindow(WindowRef window) {
  Record* w = RecordOf(window);
  if (!w) return;
  if (windows::FirstWindow() == w) {
    windows::UpdateActivation();
    return;
  }
  // Read before the relinking, after which FrontWindow would give `w` itself if it is visible. The
  // old front is repainted too, as its frame loses the active look.
  Record* oldFront = RecordOf(FrontWindow());
  windows::Unlink(w);
  windows::LinkBehind(w, windows::kInFront);
  windows::UpdateActivation();
  Rect a = StructureOf(w);
  Rect b = oldFront ? StructureOf(oldFront) : a;
  windows::Recompose(a, b);
}

void MoveWindow(WindowRef window, short hGlobal, short vGlobal, Boolean front) {
  Record* w = RecordOf(window);
  if (!w) return;
  Rect before = StructureOf(w);
  // Becomes an offset, so the size and the store stay as they are: content at left 40, top 60 sent
  // to 100, 80 shifts by 60 and 20.
  w->bounds = windows::Offset(w->bounds, hGlobal - w->bounds.left, vGlobal - w->bounds.top);
  if (front) SelectWindow(window);
  windows::Recompose(before, StructureOf(w));
}

WindowPartCode FindWindow(Point thePoint, WindowRef* window) {
  if (window) *window = nullptr;
  // Tested before the windows and by height alone, so the menu bar wins over a window lying under
  // it. `*window` stays NULL here and for the desktop.
  if (thePoint.v >= 0 && thePoint.v < windows::MenuBarHeight()) return inMenuBar;
  for (Record* w = windows::FirstWindow(); w; w = w->next) {
    if (!w->visible) continue;
    Rect s = StructureOf(w);
    if (!windows::PointIn(thePoint, s)) continue;
    if (window) *window = w->ref;
    if (windows::PointIn(thePoint, w->bounds)) return inContent;
    // Without a title bar only the frame is left: on a modal window it counts as content, so it
    // cannot be dragged by it.
    if (!w->hasTitleBar) return w->modal ? inContent : inDrag;
    // The box rectangles are relative to the structure's top-left corner.
    Point local{SInt16(thePoint.v - s.top), SInt16(thePoint.h - s.left)};
    chrome::FrameLook look = windows::LookOf(w);
    int width = s.right - s.left;
    if (w->hasClose && windows::PointIn(local, chrome::CloseBoxRect(width, look))) return inGoAway;
    if (w->hasZoom && windows::PointIn(local, chrome::ZoomBoxRect(width, look))) {
      // The part names what a click will do: a zoomed window goes back in to its user state,
      // another goes out to the standard one. ZoomWindow takes the same codes.
      return w->zoomed ? inZoomIn : inZoomOut;
    }
    return inDrag;
  }
  return inDesk;
}

void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front) {
  Record* w = RecordOf(window);
  if (!w) return;
  Rect before = StructureOf(w);
  Rect target;
  if (partCode == inZoomOut) {
    // Saved only when not yet zoomed, or a second zoom out would replace the user's rectangle with
    // the standard one.
    if (!w->zoomed) w->userState = w->bounds;
    // The content is inset by the frame and title bar so that the whole structure, not just the
    // content, fits between the menu bar and the screen's edges.
    int top = windows::MenuBarHeight() + windows::kFrameWidth + (w->hasTitleBar ? windows::kTitleBarHeight : 0);
    SetRect(&target, short(windows::kFrameWidth), short(top), short(windows::ScreenWidth() - windows::kFrameWidth),
            short(windows::ScreenHeight() - windows::kFrameWidth));
    if (EmptyRect(&target)) return;
    w->zoomed = true;
  } else if (partCode == inZoomIn) {
    if (!w->zoomed) return;
    target = w->userState;
    w->zoomed = false;
  } else {
    return;
  }
  if (!windows::ResizeStore(w, target.right - target.left, target.bottom - target.top)) return;
  // Set only once the store has the new size, so a failed resize leaves the bounds matching the
  // old store.
  w->bounds = target;
  windows::DrawFrame(w);
  if (front) {
    windows::Unlink(w);
    windows::LinkBehind(w, windows::kInFront);
    windows::UpdateActivation();
  }
  windows::Recompose(before, StructureOf(w));
}

OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) {
  Record* w = RecordOf(window);
  if (!w || !bounds) return paramErr;
  Rect r = SectRect(*bounds, w->port.portRect);
  // The area is a single bounding rectangle: adding {50, 50, 60, 60} to {0, 0, 10, 10} gives {0,
  // 0, 60, 60}, including parts nobody marked.
  w->invalid = UnionRect(w->invalid, r);
  return noErr;
}

OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) {
  Record* w = RecordOf(window);
  if (!w || !bounds) return paramErr;
  // The update area is one rectangle: it goes only when the valid one covers it.
  Rect both = SectRect(w->invalid, *bounds);
  // With {0, 0, 60, 60} invalid, validating {0, 0, 60, 30} changes nothing, while {0, 0, 80, 80}
  // clears it.
  if (!EmptyRect(&w->invalid) && both.top == w->invalid.top && both.left == w->invalid.left &&
      both.bottom == w->invalid.bottom && both.right == w->invalid.right) {
    w->invalid = Rect{0, 0, 0, 0};
  }
  return noErr;
}

void BeginUpdate(WindowRef window) {
  // Emptied before the program draws, so anything invalidated during the drawing remains for a
  // further update.
  if (Record* w = RecordOf(window)) w->invalid = Rect{0, 0, 0, 0};
}

void EndUpdate(WindowRef) {}

void DrawGrowIcon(WindowRef) {}

// One region is shared by all callers and rewritten on each call to follow the screen's size, so a
// caller must neither dispose of it nor expect it to keep an old value.
RgnHandle GetGrayRgn() {
  if (!windows::gGrayRgn) windows::gGrayRgn = NewRgn();
  Rect desk;
  SetRect(&desk, 0, short(windows::MenuBarHeight()), short(windows::ScreenWidth()), short(windows::ScreenHeight()));
  RectRgn(windows::gGrayRgn, &desk);
  return windows::gGrayRgn;
}
