// Large PNG files made quickly: every row the same, deflated a row at a time, so that even a
// picture of 32767 × 32767 costs its compressed size only. Header-only, for tests and benches.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testing_support {

// A PNG of `width` × `height` at 8 bits a sample: colour type 2 (RGB) or 3 (palette, `palette`
// holding its RGB triples). Every row is `row` (its samples, without the filter byte), deflated
// at level 1 with `strategy`.
inline std::vector<uint8_t> MakeRepeatedRowPng(uint32_t width, uint32_t height, uint8_t colourType,
                                               const std::vector<uint8_t>& palette, const std::vector<uint8_t>& row,
                                               int strategy = Z_DEFAULT_STRATEGY) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&out](const char* type, const std::vector<uint8_t>& body) {
    const uint32_t n = uint32_t(body.size());
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(n >> (8 * i)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(crc >> (8 * i)));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(v >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  chunk("IHDR", ihdr);
  if (colourType == 3) chunk("PLTE", palette);
  std::vector<uint8_t> filtered(row.size() + 1, 0), idat, buffer(1 << 20);
  std::copy(row.begin(), row.end(), filtered.begin() + 1);
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15, 9, strategy);
  for (uint32_t y = 0; y <= height; ++y) {
    z.next_in = y < height ? filtered.data() : nullptr;
    z.avail_in = y < height ? uInt(filtered.size()) : 0;
    int status;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      status = deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
      idat.insert(idat.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0 || (y == height && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return out;
}

}  // namespace testing_support
