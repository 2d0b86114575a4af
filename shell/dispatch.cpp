// Event and menu dispatch.
#include "shell/shell.h"

// Sorts one event by kind and, for a mouse press, again by the part FindWindow reports, which also
// fills in whichWindow. Kinds with no case are dropped.
void DoEvent(EventRecord* event) {
  WindowPartCode part;
  WindowRef whichWindow;
  Rect tempRect;
  Boolean hit;
  SInt8 key;

  switch (event->what) {
    case mouseDown:
      part = FindWindow(event->where, &whichWindow);
      switch (part) {
        case inMenuBar:
          DoMenuCommand(MenuSelect(event->where));
          break;
        case inSysWindow:
          break;
        case inContent:
          if (whichWindow != FrontWindow()) SelectWindow(whichWindow);
          break;
        case inDrag:
          // The desktop excludes the menu bar, so a drag cannot put the window's frame under it.
          GetRegionBounds(GetGrayRgn(), &tempRect);
          DragWindow(whichWindow, event->where, &tempRect);
          break;
        case inGrow:
          break;
        case inGoAway:
          DisposeWindow(whichWindow);
          ExitToShell();
        case inZoomIn:
        case inZoomOut:
          hit = TrackBox(whichWindow, event->where, part);
          if (hit) {
            // EraseRect paints in the current port, so the window's port must be set first. The
            // bounds are fetched again after ZoomWindow because the port has changed size, and the
            // whole new content is marked for update.
            SetPort(GetWindowPort(whichWindow));
            EraseRect(GetWindowPortBounds(whichWindow, &tempRect));
            ZoomWindow(whichWindow, part, true);
            InvalWindowRect(whichWindow, GetWindowPortBounds(whichWindow, &tempRect));
          }
          break;
        default:
          break;
      }
      break;
    case keyDown:
    case autoKey:
      key = SInt8(event->message & charCodeMask);
      // Held keys arrive as autoKey and stop here, so a held shortcut runs its command once.
      if ((event->modifiers & cmdKey) && event->what == keyDown) DoMenuCommand(MenuKey(CharParameter(key)));
      break;
    case updateEvt:
      DrawWindow(reinterpret_cast<WindowRef>(uintptr_t(event->message)));
      break;
    case kHighLevelEvent:
      AEProcessAppleEvent(event);
      break;
    default:
      break;
  }
}

void DoMenuCommand(long menuResult) {
  // The high word is the menu and the low word the item: 0x0080000B gives 128 and 11, which quits.
  SInt16 menuID = SInt16(menuResult >> 16);
  SInt16 menuItem = SInt16(menuResult & 0xFFFF);

  if (menuID == 128) {
    if (menuItem == 1) {
      DoAboutBox();
    } else if (menuItem == 11) {
      ExitToShell();
    }
  }
  // Runs for unhandled choices too, so no menu title stays highlighted.
  HiliteMenu(0);
}

void DrawWindow(WindowRef window) {
  GrafPtr curPort;

  GetPort(&curPort);
  SetPort(GetWindowPort(window));
  BeginUpdate(window);
  DrawControls(window);
  DrawGrowIcon(window);
  EndUpdate(window);
  SetPort(curPort);
}

void DoAboutBox() { (void)Alert(200, nullptr); }
