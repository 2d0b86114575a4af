// What every decoder fuzz target does: sniff, probe, then decode into a buffer of the probed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/importers/decoder.h"

namespace fuzzing {

// Pictures above this many pixels are probed but not decoded, to keep memory bounded.
constexpr uint64_t kMaxPixels = uint64_t(16) << 20;

inline int FuzzDecoder(const importers::Decoder& decoder, const uint8_t* data, size_t size) {
  decoder.sniff(data, size);
  importers::PictureInfo info;
  if (!decoder.probe(data, size, &info)) return 0;
  // The decoder contract: a successful probe gives a size inside the 16-bit bounds.
  if (info.width <= 0 || info.height <= 0 || info.width > importers::kMaxDimension ||
      info.height > importers::kMaxDimension)
    std::abort();
  if (uint64_t(info.width) * uint64_t(info.height) > kMaxPixels) return 0;
  // Rows with slack, so that a decoder writing past its row shows as a changed guard byte
  // rather than silently landing in the next row.
  const size_t rowBytes = size_t(info.width) * 4 + 4;
  std::vector<uint8_t> pixels(rowBytes * size_t(info.height), 0xA5);
  importers::Target target{pixels.data(), rowBytes, info.width, info.height};
  decoder.decode(data, size, target);
  for (int32_t y = 0; y < info.height; ++y) {
    const uint8_t* guard = pixels.data() + size_t(y) * rowBytes + size_t(info.width) * 4;
    if (guard[0] != 0xA5 || guard[1] != 0xA5 || guard[2] != 0xA5 || guard[3] != 0xA5) std::abort();
  }
  return 0;
}

}  // namespace fuzzing
