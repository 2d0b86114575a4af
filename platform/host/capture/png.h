// Screen and port captures as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

namespace capture {

// Native 0xAARRGGBB pixels, `stride` bytes a row, written as 8-bit RGB.
bool WriteScreenPng(const std::string& path, const uint32_t* pixels, int width, int height, int stride);

// A port's pixels (top row first) as 8-bit RGBA rows, and as a PNG file.
std::vector<uint8_t> PortRgba(GrafPtr port);
bool WritePortPng(const std::string& path, GrafPtr port);

// Encodes 8-bit rows (3 or 4 channels) as a PNG file.
bool WritePng(const std::string& path, const uint8_t* rows, int width, int height, int channels);

}  // namespace capture
