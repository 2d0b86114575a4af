// Control Manager. Windows of this system hold no controls; DrawControls is there for update
// handlers that draw them as a matter of course.
#pragma once

#include "platform/quickdraw/quickdraw.h"

void DrawControls(WindowRef theWindow);
