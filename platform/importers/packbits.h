// Helpers shared by the legacy decoders: bounded big-endian reads and PackBits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace importers {

// A cursor over the file in memory. Every read checks the end; a failed read leaves `ok` false
// and returns 0, so parsers can read a whole header and test once.
struct ByteReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool ok = true;

  size_t Remaining() const { return pos <= size ? size - pos : 0; }
  bool Has(size_t n) const { return ok && n <= Remaining(); }
  bool Skip(size_t n);
  bool Seek(size_t offset);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  // Points at `n` bytes and moves past them, or returns nullptr.
  const uint8_t* Take(size_t n);
};

inline uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// 16-bit sample to 8 bits, rounded to nearest.
inline uint8_t Scale16To8(uint32_t v) { return static_cast<uint8_t>((v + 128) / 257); }

// Writes one big-endian 0xAARRGGBB pixel.
inline void PutPixel(uint8_t* p, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  p[0] = a;
  p[1] = r;
  p[2] = g;
  p[3] = b;
}

enum class UnpackResult {
  kFilled,    // the destination was filled exactly
  kShort,     // the source ran out first
  kOverrun,   // a run went past the end of the destination (the excess is dropped)
};

// PackBits with `unit`-byte elements (1 for bytes; 2 for the 16-bit pixel variant): a count byte
// n, then n+1 literal units when n < 128, or one unit repeated 257-n times when n > 128; 128 is a
// no-op. Decodes into `dst` until it is full or the source ends; `*consumed` tells how many source
// bytes were read, and `*produced` (when given) how many destination bytes were written.
// The fewest packed bytes that unpack to `length` bytes: every element in runs of 128.
inline size_t LeastPackedSize(size_t length, size_t unit) {
  const size_t run = 128 * unit;
  return (length + run - 1) / run * (1 + unit);
}

UnpackResult UnpackBits(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize,
                        size_t unit, size_t* consumed, size_t* produced = nullptr);

}  // namespace importers
