// The animation clock and the frame: a 0.02 s timer that repaints the window with four figures.
#pragma once

#include "platform/toolbox.h"

void InstallTimer();
void MyTimerProc(EventLoopTimerRef inTimer, void* inUserData);
