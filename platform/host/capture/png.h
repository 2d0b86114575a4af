// Screen and port captures as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// Pixels as the toolbox's ports hold them, whatever the host's byte order: big-endian words,
// 32-bit ones the bytes A, R, G, B, 16-bit ones a free top bit above 5 bits each of red, green and
// blue.
struct PortPixels {
  const void* base = nullptr;  // the top-left pixel
  long rowBytes = 0;
  int width = 0, height = 0;
  int depth = 32;  // 32 or 16
};

// One pixel of `pixels` as native 0xAARRGGBB (16-bit ones widened to 8 bits a channel).
uint32_t PixelArgb(const PortPixels& pixels, int x, int y);

// Native 0xAARRGGBB pixels, `stride` bytes a row, written as 8-bit RGB.
bool WriteScreenPng(const std::string& path, const uint32_t* pixels, int width, int height, int stride);

// A port's pixels (top row first) as 8-bit RGBA rows, and as a PNG file.
std::vector<uint8_t> PortRgba(const PortPixels& pixels);
bool WritePortPng(const std::string& path, const PortPixels& pixels);

// Encodes 8-bit rows (3 or 4 channels) as a PNG file.
bool WritePng(const std::string& path, const uint8_t* rows, int width, int height, int channels);

}  // namespace capture
