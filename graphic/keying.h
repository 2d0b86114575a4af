// The keying passes: pure green becomes transparent (all channels 0), every other pixel opaque.
// Pixels are big-endian words, visited once each in buffer order.
#pragma once

#include <cstddef>

// 32-bit ARGB: (pixel & 0x00FFFFFF) == 0x0000FF00 -> 0, otherwise pixel | 0xFF000000.
void keyPixels32(void* pixels, size_t count);
// 16-bit 555: (pixel & 0x7FFF) == 0x03E0 -> 0, otherwise pixel | 0x8000.
void keyPixels16(void* pixels, size_t count);
