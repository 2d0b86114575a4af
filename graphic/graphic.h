// The one picture every figure shows: chosen, decoded and keyed once, then drawn 40 units wide.
#pragma once

#include "platform/toolbox.h"

void drawGraphic(CGContextRef context, float x, float y);
void releaseData(void* info, const void* data, size_t size);
GWorldPtr OpenImage();
