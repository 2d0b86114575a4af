#include "graphic/graphic.h"

// The pixels belong to the offscreen world, which lives as long as the process.
void releaseData(void*, const void*, size_t) {}
