// Start-up and the event loop.
#include "shell/shell.h"

Boolean gQuitFlag = false;
WindowRef gWindow = nullptr;

namespace {

// Answers the quit Apple event: the loop ends after the event's dispatch.
OSErr QuitAppleEventHandler(const AppleEvent* /*appleEvt*/, AppleEvent* /*reply*/, UInt32 /*refcon*/) {
  gQuitFlag = true;
  return noErr;
}

}  // namespace

void Initialize() {
  OSErr err;

  InitCursor();
  err = AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, NewAEEventHandlerUPP(QuitAppleEventHandler), 0,
                              false);
  if (err) ExitToShell();
}

void MakeWindow() {
  Rect wRect;
  WindowRef myWindow;
  static const unsigned char kTitle[] = "\x08Rotalune";

  SetRect(&wRect, 50, 50, 850, 650);
  myWindow = NewCWindow(nullptr, &wRect, kTitle, true, zoomNoGrow, reinterpret_cast<WindowRef>(intptr_t(-1)), true,
                        0);
  gWindow = myWindow;
  if (!myWindow) ExitToShell();
  SetPort(GetWindowPort(myWindow));
}

void MakeMenu() {
  Handle menuBar;
  MenuRef menu;
  SInt32 response;
  OSErr err;

  menuBar = GetNewMBar(128);
  if (!menuBar) ExitToShell();
  SetMenuBar(menuBar);
  err = Gestalt(gestaltMenuMgrAttr, &response);
  if (err == noErr && (response & gestaltMenuMgrAquaLayoutMask)) {
    menu = GetMenuHandle(129);
    // A bar without its File menu keeps what it has.
    if (menu) {
      DeleteMenuItem(menu, 11);
      DeleteMenuItem(menu, 10);
    }
  }
  DrawMenuBar();
}

void EventLoop() {
  Boolean gotEvent;
  EventRecord event;

  gQuitFlag = false;
  do {
    gotEvent = WaitNextEvent(everyEvent, &event, 32767, nullptr);
    if (gotEvent) DoEvent(&event);
  } while (!gQuitFlag);
  ExitToShell();
}
