// Modal mouse tracking: dragging a window and pressing a box of its title bar. Timers keep
// firing while the mouse is tracked, since both loops wait through events::WaitForInput.
#include <algorithm>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/windows/window_record.h"

namespace windows {
namespace {

// Long enough to sleep through a held button, short enough to notice a quit request.
constexpr int64_t kTrackWaitNs = 250'000'000;

// The next mouse input of a tracking loop; false when tracking must end without a release
// (a quit request, or the button is found up).
bool NextMouse(host::Input* input) {
  for (;;) {
    if (events::QuitPending()) return false;
    if (events::WaitForInput(input, host::Current()->NowNs() + kTrackWaitNs)) {
      if (input->kind == host::InputKind::MouseMove || input->kind == host::InputKind::MouseUp ||
          input->kind == host::InputKind::MouseDown) {
        return true;
      }
      continue;
    }
    if (!events::MouseIsDown()) return false;
  }
}

Point Pin(Point p, const Rect& r) {
  if (EmptyRect(&r)) return p;
  return Point{SInt16(std::clamp<int>(p.v, r.top, r.bottom - 1)), SInt16(std::clamp<int>(p.h, r.left, r.right - 1))};
}

Rect BoxRect(WindowRef w, WindowPartCode part) {
  Rect s = StructureOf(w);
  chrome::FrameLook look;
  look.titleBarHeight = kTitleBarHeight;
  look.frameWidth = kFrameWidth;
  int width = s.right - s.left;
  Rect r = part == inGoAway ? chrome::CloseBoxRect(width, look) : chrome::ZoomBoxRect(width, look);
  return Rect{SInt16(r.top + s.top), SInt16(r.left + s.left), SInt16(r.bottom + s.top), SInt16(r.right + s.left)};
}

void SetPressed(WindowRef w, WindowPartCode pressed) {
  if (w->pressed == pressed) return;
  w->pressed = pressed;
  DrawFrame(w);
  ComposeArea(StructureOf(w));
}

}  // namespace
}  // namespace windows

void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
  if (!windows::IsWindow(window)) return;
  SelectWindow(window);
  Rect limit = boundsRect ? *boundsRect : Rect{0, 0, 0, 0};
  Point last = windows::Pin(startPt, limit);
  if (!events::MouseIsDown()) return;
  host::Input input;
  while (windows::NextMouse(&input)) {
    Point p = windows::Pin(Point{SInt16(input.y), SInt16(input.x)}, limit);
    if (p.h != last.h || p.v != last.v) {
      int h = window->bounds.left + (p.h - last.h);
      int v = window->bounds.top + (p.v - last.v);
      // The title bar never goes under the menu bar, so the window can always be dragged back.
      Rect s = windows::StructureOf(window);
      int minV = windows::MenuBarHeight() + (window->bounds.top - s.top);
      v = std::max(v, minV);
      MoveWindow(window, short(h), short(v), false);
      last = p;
    }
    if (input.kind == host::InputKind::MouseUp) break;
  }
}

Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode part) {
  if (!windows::IsWindow(window)) return false;
  if (part != inGoAway && part != inZoomIn && part != inZoomOut) return false;
  Rect box = windows::BoxRect(window, part);
  bool inside = windows::PointIn(thePt, box);
  windows::SetPressed(window, inside ? part : WindowPartCode(inNoWindow));
  bool released = !events::MouseIsDown();
  host::Input input;
  while (!released && windows::NextMouse(&input)) {
    inside = windows::PointIn(Point{SInt16(input.y), SInt16(input.x)}, box);
    windows::SetPressed(window, inside ? part : WindowPartCode(inNoWindow));
    released = input.kind == host::InputKind::MouseUp;
  }
  windows::SetPressed(window, inNoWindow);
  return released && inside;
}
