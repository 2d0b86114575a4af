// What the benches that measure a picture's load in a forked child share: the process's memory
// figures and a context over a small world for drawGraphic to draw into.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/quartz/quartz.h"

namespace bench {

// `field` ("VmRSS", "VmHWM") in kilobytes; -1 when the file has no such line.
inline long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// A context over a 64 × 64 32-bit world, made once a process (its pixels are static); null if it
// cannot be made.
inline CGContextRef SmallWorldContext() {
  static uint32_t target[64 * 64];
  Rect bounds;
  SetRect(&bounds, 0, 0, 64, 64);
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(target), 64 * 4);
  CGContextRef c = nullptr;
  if (!world || CreateCGContextForPort(world, &c) != noErr) return nullptr;
  return c;
}

}  // namespace bench
