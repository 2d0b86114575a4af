/*
 * Gives callers of DrawControls an empty body that ignores its argument.
 */
#include "platform/controls/controls.h"

void DrawControls(WindowRef) {}
