// Modal mouse tracking: dragging a window and pressing a box of its title bar. Timers keep
// firing while the mouse is tracked, since both loops wait through events::WaitForInput, and a
// quit request ends both at once (events::NextTrackedMouse).
#include <algorithm>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/windows/window_record.h"

namespace windows {
namespace {

Rect BoxRect(const Record* w, WindowPartCode part) {
  Rect s = StructureOf(w);
  chrome::FrameLook look;
  look.titleBarHeight = kTitleBarHeight;
  look.frameWidth = kFrameWidth;
  int width = s.right - s.left;
  Rect r = part == inGoAway ? chrome::CloseBoxRect(width, look) : chrome::ZoomBoxRect(width, look);
  return Rect{SInt16(r.top + s.top), SInt16(r.left + s.left), SInt16(r.bottom + s.top), SInt16(r.right + s.left)};
}

void SetPressed(Record* w, WindowPartCode pressed) {
  if (w->pressed == pressed) return;
  w->pressed = pressed;
  DrawFrame(w);
  ComposeArea(StructureOf(w));
}

}  // namespace
}  // namespace windows

void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
  windows::Record* w = windows::RecordOf(window);
  if (!w) return;
  SelectWindow(window);
  if (!events::MouseIsDown()) return;
  const Rect start = windows::StructureOf(w);
  const int width = start.right - start.left, height = start.bottom - start.top;
  const int insetH = w->bounds.left - start.left, insetV = w->bounds.top - start.top;
  Rect limit = boundsRect && !EmptyRect(boundsRect) ? *boundsRect : Rect{-32000, -32000, 32000, 32000};
  // The whole frame stays inside the bounds; one larger than them keeps its top-left side in,
  // so its title bar and close box can always be reached.
  auto keep = [](int at, int size, int low, int high) {
    return size > high - low ? low : std::clamp(at, low, high - size);
  };
  host::Input input;
  while (events::NextTrackedMouse(&input)) {
    int left = keep(start.left + (input.x - startPt.h), width, limit.left, limit.right);
    int top = keep(start.top + (input.y - startPt.v), height, limit.top, limit.bottom);
    if (left + insetH != w->bounds.left || top + insetV != w->bounds.top) {
      MoveWindow(window, short(left + insetH), short(top + insetV), false);
    }
    if (input.kind == host::InputKind::MouseUp) break;
  }
}

Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode part) {
  windows::Record* w = windows::RecordOf(window);
  if (!w) return false;
  if (part != inGoAway && part != inZoomIn && part != inZoomOut) return false;
  Rect box = windows::BoxRect(w, part);
  bool inside = windows::PointIn(thePt, box);
  windows::SetPressed(w, inside ? part : WindowPartCode(inNoWindow));
  bool released = !events::MouseIsDown();
  host::Input input;
  while (!released && events::NextTrackedMouse(&input)) {
    inside = windows::PointIn(Point{SInt16(input.y), SInt16(input.x)}, box);
    windows::SetPressed(w, inside ? part : WindowPartCode(inNoWindow));
    released = input.kind == host::InputKind::MouseUp;
  }
  windows::SetPressed(w, inNoWindow);
  return released && inside;
}
