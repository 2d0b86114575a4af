// MacPaint documents: 576 x 720 one-bit pictures, a 512-byte header (version, 38 patterns,
// padding), then 720 PackBits-packed rows of 72 bytes; set bits are black. Files copied off the
// original machine often keep a 128-byte binary header in front.
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/packbits.h"

namespace importers {
namespace {

constexpr int32_t kWidth = 576;
constexpr int32_t kHeight = 720;
constexpr size_t kRowBytes = kWidth / 8;
constexpr size_t kPaintHeader = 512;
constexpr size_t kBinaryHeader = 128;

// A binary (MacBinary-style) header: zero version byte, a file name of 1 to 63 characters, zero
// bytes at 74 and 82, and a data fork that fits the file.
bool HasBinaryHeader(const uint8_t* data, size_t size) {
  if (size < kBinaryHeader + kPaintHeader) return false;
  if (data[0] != 0 || data[1] == 0 || data[1] > 63 || data[74] != 0 || data[82] != 0) return false;
  const uint32_t dataFork = ReadBE32(data + 83);
  return dataFork <= size - kBinaryHeader;
}

size_t PaintStart(const uint8_t* data, size_t size) {
  return HasBinaryHeader(data, size) ? kBinaryHeader : 0;
}

// Unpacks all 720 rows into `bits` (may be null to only check the stream); `*rows` (when given)
// is how many came out whole.
bool Unpack(const uint8_t* data, size_t size, uint8_t* bits, int32_t* rows = nullptr) {
  const size_t start = PaintStart(data, size) + kPaintHeader;
  if (size < start) return false;
  std::vector<uint8_t> scratch;
  uint8_t* out = bits;
  if (!out) {
    scratch.resize(kRowBytes * kHeight);
    out = scratch.data();
  }
  // Some writers let runs cross row boundaries, so the rows unpack as one stream.
  size_t consumed = 0, produced = 0;
  UnpackResult r = UnpackBits(data + start, size - start, out, kRowBytes * kHeight, 1, &consumed, &produced);
  if (rows) *rows = int32_t(produced / kRowBytes);
  return r != UnpackResult::kShort;
}

// The format has no magic number: its content is claimed only under the type code a binary header
// gives. Otherwise the file is chosen by its extension, never by what its bytes look like (a
// zero-filled file reads as a blank MacPaint document).
bool MacPaintSniff(const uint8_t* data, size_t size) {
  return HasBinaryHeader(data, size) && data[65] == 'P' && data[66] == 'N' && data[67] == 'T' && data[68] == 'G';
}

bool MacPaintProbe(const uint8_t* data, size_t size, PictureInfo* info) {
  const size_t start = PaintStart(data, size);
  if (size < start + kPaintHeader + 1) return false;
  if (ReadBE32(data + start) > 3) return false;
  info->width = kWidth;
  info->height = kHeight;
  info->depth = 1;
  return true;
}

bool MacPaintDecode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  if (target.width != kWidth || target.height != kHeight) return false;
  PictureInfo info;
  if (!MacPaintProbe(data, size, &info)) return false;
  std::vector<uint8_t> bits(kRowBytes * kHeight);
  // A document cut short draws the rows that came before the cut, and is damaged.
  int32_t rows = 0;
  const bool whole = Unpack(data, size, bits.data(), &rows);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = bits.data() + size_t(y) * kRowBytes;
    uint8_t* dst = target.Row(y);
    for (int32_t x = 0; x < kWidth; ++x, dst += 4) {
      const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      PutPixel(dst, 255, v, v, v);
    }
    if (!target.Done(y)) return false;
  }
  return whole;
}

const char* const kMacPaintExtensions[] = {"mac", "pntg", "pnt", "macp", nullptr};

}  // namespace

const Decoder kMacPaintDecoder = {"macpaint", kMacPaintExtensions, MacPaintSniff, MacPaintProbe,
                                  MacPaintDecode};

}  // namespace importers
