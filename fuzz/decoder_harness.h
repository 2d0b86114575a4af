// What every decoder fuzz target does: sniff, probe, then decode into a buffer of the probed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"

namespace fuzzing {

// Pictures above this many pixels are probed but not decoded, to keep memory bounded.
constexpr uint64_t kMaxPixels = uint64_t(4) << 20;

// Rows with slack, so that a decoder writing past its row shows as a changed guard byte rather
// than silently landing in the next row.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kSlack = 4;

inline void CheckGuard(const uint8_t* row, int32_t width) {
  const uint8_t* guard = row + size_t(width) * 4;
  for (size_t i = 0; i < kSlack; ++i)
    if (guard[i] != kGuard) std::abort();
}

// One row reused for every row of the picture, its guard checked as each is done; the decode is
// cancelled after `rows` rows.
struct FewRows {
  importers::RowSink sink;  // first, so that the decoder's RowSink* is this record
  std::vector<uint8_t> row;
  int32_t width;
  int32_t rows;
};

inline uint8_t* FewRowsRow(importers::RowSink* s, int32_t) { return reinterpret_cast<FewRows*>(s)->row.data(); }
inline bool FewRowsDone(importers::RowSink* s, int32_t) {
  auto* f = reinterpret_cast<FewRows*>(s);
  CheckGuard(f->row.data(), f->width);
  return --f->rows > 0;
}

// `rows`: for a decoder whose every picture is large and whose rows all come out of one stream
// parsed before the first is written, only that many rows are written; the parse is whole.
inline int FuzzDecoder(const importers::Decoder& decoder, const uint8_t* data, size_t size,
                       int32_t rows = 0) {
  decoder.sniff(data, size);
  importers::PictureInfo info;
  if (!decoder.probe(data, size, &info)) return 0;
  // The decoder contract: a successful probe gives a size inside the 16-bit bounds.
  if (info.width <= 0 || info.height <= 0 || info.width > importers::kMaxDimension ||
      info.height > importers::kMaxDimension)
    std::abort();
  if (uint64_t(info.width) * uint64_t(info.height) > kMaxPixels) return 0;
  const size_t rowBytes = size_t(info.width) * 4 + kSlack;
  if (rows > 0 && !info.revisitsRows) {
    FewRows few{{FewRowsRow, FewRowsDone, nullptr}, std::vector<uint8_t>(rowBytes, kGuard), info.width, rows};
    importers::Target target{nullptr, 0, info.width, info.height, &few.sink};
    decoder.decode(importers::Source{data, size, -1}, target);
    return 0;
  }
  std::vector<uint8_t> pixels(rowBytes * size_t(info.height), kGuard);
  importers::Target target{pixels.data(), rowBytes, info.width, info.height};
  decoder.decode(importers::Source{data, size, -1}, target);
  for (int32_t y = 0; y < info.height; ++y) CheckGuard(pixels.data() + size_t(y) * rowBytes, info.width);
  return 0;
}

}  // namespace fuzzing
