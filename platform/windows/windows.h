// Window Manager: the screen, the desktop and the windows on it.
//
// Each window draws into a backing store of its own (its port: 32-bit big-endian ARGB), and the
// Window Manager composes the stores front to back onto one screen buffer, with the menu bar and
// any overlay (a pulled-down menu) above every window. Drawing into one window therefore never
// paints over another window, a dialog or the menu bar.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"

typedef SInt16 WindowPartCode;

// Window definitions (procID).
enum : short {
  documentProc = 0,
  dBoxProc = 1,
  plainDBox = 2,
  altDBoxProc = 3,
  noGrowDocProc = 4,
  movableDBoxProc = 5,
  zoomDocProc = 8,
  zoomNoGrow = 12,
};

// FindWindow results.
enum : WindowPartCode {
  inDesk = 0,
  inNoWindow = 0,
  inMenuBar = 1,
  inSysWindow = 2,
  inContent = 3,
  inDrag = 4,
  inGrow = 5,
  inGoAway = 6,
  inZoomIn = 7,   // zoom box of a window in its standard (zoomed-out) state
  inZoomOut = 8,  // zoom box of a window in its user state
};

// GetWindowBounds regions.
typedef UInt16 WindowRegionCode;
enum : WindowRegionCode {
  kWindowTitleBarRgn = 0,
  kWindowStructureRgn = 32,
  kWindowContentRgn = 33,
};

// `boundsRect` is the content in global coordinates. `behind` == (WindowRef)-1 puts the window in
// front of all others; NULL puts it behind all. `wStorage` is ignored: the record is always the
// Window Manager's, so DisposeWindow frees it.
WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                     short procID, WindowRef behind, Boolean goAwayFlag, long refCon);
void DisposeWindow(WindowRef window);
CGrafPtr GetWindowPort(WindowRef window);
Rect* GetWindowPortBounds(WindowRef window, Rect* bounds);
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
long GetWRefCon(WindowRef window);
WindowRef FrontWindow();
void SelectWindow(WindowRef window);
// Moves the content's top-left to (hGlobal, vGlobal).
void MoveWindow(WindowRef window, short hGlobal, short vGlobal, Boolean front);

WindowPartCode FindWindow(Point thePoint, WindowRef* window);
// Follows the mouse until it is released, keeping the window's frame inside `boundsRect`
// (global). A pending quit request ends it at once, the window left where the drag took it.
void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect);
// Tracks the mouse in a box of the title bar until release; true when released inside it, false
// at once when a quit request is pending.
Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode part);
// inZoomOut goes to the standard state (the desktop below the menu bar), inZoomIn back to the user
// state. The port follows the new size: old content stays at the top-left, new area is white.
void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front);

// Update regions (kept as bounding rectangles, local coordinates).
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);
// No window of this system has a size box: nothing to draw.
void DrawGrowIcon(WindowRef window);

// The desktop: the screen below the menu bar. The region is the Window Manager's.
RgnHandle GetGrayRgn();

namespace windows {

// Title bar and frame metrics of document windows.
constexpr int kTitleBarHeight = 22;
constexpr int kFrameWidth = 1;

int MenuBarHeight();

// A window in front of every other, centred horizontally on the screen a third of the way down,
// with a dialog frame and no boxes. `content` gives its size (its top-left is ignored when
// `centred`, else it is the global position). `titleOrNull` (UTF-8) adds a title bar.
// DisposeWindow removes it.
WindowRef NewModalWindow(const Rect& content, const char* titleOrNull, bool centred = true);

// Composes `localArea` of the window's port onto the screen, clipped by what lies in front of the
// window, and presents it. With `rows` (local columns, one a row of `localArea`, from its top),
// only those columns of each row are looked at. The port's flushProc calls it; allocation-free.
void FlushWindow(WindowRef window, const Rect& localArea, const PortSpan* rows = nullptr);

// Whether the host shows the screen at all (not while minimised or covered whole): what a window
// draws meanwhile reaches nobody, and its flushes are composed when the screen shows again.
bool ScreenShowing();

// The screen: native 0xAARRGGBB words, ScreenStride() bytes a row. Valid until the next window
// operation that resizes the screen (a new host size).
const uint32_t* ScreenPixels();
int ScreenWidth();
int ScreenHeight();
int ScreenStride();

// Layers above all windows. Pixels are native premultiplied 0xAARRGGBB (a Cairo ARGB32 surface),
// owned by the caller and read at every composition until replaced.
//
// The menu bar: MenuBarHeight() rows across the whole screen, drawn opaque.
void SetMenuBarLayer(const uint32_t* pixels, int strideBytes);
// Draws the bar again (at the new ScreenWidth()) when the host's screen changes size.
void SetMenuBarRedraw(void (*redraw)());
// One overlay (a pulled-down menu) at `globalBounds`, blended over everything below. NULL pixels
// remove it. Windows never flush into its bounds while it is up.
void SetOverlay(const uint32_t* pixels, int strideBytes, const Rect& globalBounds);
// The caller changed layer pixels inside `globalArea`: recompose and present it.
void RefreshScreen(const Rect& globalArea);

// Copies native ARGB pixels (a Cairo surface) into `dst` (local, clipped) of a window's port,
// converting to the port's big-endian words. Does not flush.
void CopyNativeToPort(const uint32_t* src, int srcStrideBytes, WindowRef window, const Rect& dst);

// Whether a modal window (an alert, the chooser) is up; the proc hears each change (the Menu
// Manager dims the bar meanwhile).
bool ModalWindowUp();
typedef void (*ModalChangeProc)();
void SetModalChangeProc(ModalChangeProc proc);

// The window whose update event is due (front to back), or NULL.
WindowRef NextWindowToUpdate();

// Disposes of every window and forgets the screen and the layers (tests, host changes).
void ResetForTesting();

}  // namespace windows
