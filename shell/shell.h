// The application shell: start-up, the window, the menu bar, the event loop and the dispatch of
// events and menu commands.
#pragma once

#include "platform/toolbox.h"

extern Boolean gQuitFlag;
extern WindowRef gWindow;

void Initialize();
void MakeWindow();
void MakeMenu();
[[noreturn]] void EventLoop();
void DoEvent(EventRecord* event);
void DoMenuCommand(long menuResult);
void DrawWindow(WindowRef window);
void DoAboutBox();
