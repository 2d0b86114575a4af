// SGI image files: a 512-byte header, then channel planes stored bottom row first, either
// verbatim or run-length encoded through a table of row offsets.
#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/packbits.h"

namespace importers {
namespace {

constexpr uint16_t kSgiMagic = 474;
constexpr size_t kHeaderSize = 512;

struct SgiHeader {
  uint8_t storage = 0;  // 0 verbatim, 1 RLE
  uint8_t bpc = 1;      // bytes per channel sample
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
};

bool SgiSniff(const uint8_t* data, size_t size) {
  return size >= 4 && ReadBE16(data) == kSgiMagic && data[2] <= 1 && (data[3] == 1 || data[3] == 2);
}

bool ReadHeader(const uint8_t* data, size_t size, SgiHeader* h) {
  if (size < kHeaderSize || !SgiSniff(data, size)) return false;
  h->storage = data[2];
  h->bpc = data[3];
  const uint16_t dimension = ReadBE16(data + 4);
  h->width = ReadBE16(data + 6);
  h->height = ReadBE16(data + 8);
  h->channels = ReadBE16(data + 10);
  const uint32_t colormap = ReadBE32(data + 104);
  if (colormap != 0) return false;  // dithered, screen and colour-map files carry no image
  switch (dimension) {
    case 1: h->height = 1; h->channels = 1; break;
    case 2: h->channels = 1; break;
    case 3: break;
    default: return false;
  }
  if (h->width == 0 || h->height == 0 || h->width > uint32_t(kMaxDimension) ||
      h->height > uint32_t(kMaxDimension))
    return false;
  // Extra planes beyond the fourth are not colour; they are ignored.
  return h->channels >= 1;
}

// Grey with alpha has no grey-with-alpha depth in the toolbox convention, so two channels report
// as 32-bit colour with alpha.
int16_t DepthFor(uint32_t channels) {
  switch (channels) {
    case 1: return 40;
    case 2: return 32;
    case 3: return 24;
    default: return 32;
  }
}

bool SgiProbe(const uint8_t* data, size_t size, PictureInfo* info) {
  SgiHeader h;
  const bool read = ReadHeader(data, size, &h);
  // Given even when refused for its size, so that the refusal can say how large it is.
  info->width = int32_t(h.width);
  info->height = int32_t(h.height);
  if (!read) return false;
  if (h.storage == 0) {
    const uint64_t needed = uint64_t(h.width) * h.height * h.bpc * h.channels;
    if (needed > size - kHeaderSize) return false;
  } else {
    const uint64_t tables = uint64_t(h.height) * h.channels * 8;
    if (tables > size - kHeaderSize) return false;
    // Some row drawn lies inside the file: the tables are the only sizes the header's dimensions
    // bring, and rows may share their data, so nothing tighter bounds them. A file cut short
    // keeps the rows before the cut.
    const uint32_t used = h.channels > 4 ? 4 : h.channels;
    const size_t lengths = kHeaderSize + size_t(h.height) * h.channels * 4;
    bool someRow = false;
    for (size_t i = 0; i < size_t(h.height) * used && !someRow; ++i) {
      const uint32_t start = ReadBE32(data + kHeaderSize + i * 4);
      const uint32_t length = ReadBE32(data + lengths + i * 4);
      someRow = length > 0 && start <= size && length <= size - start;
    }
    if (!someRow) return false;
  }
  info->width = int32_t(h.width);
  info->height = int32_t(h.height);
  info->depth = DepthFor(h.channels);
  return true;
}

// One row of one channel as 8-bit samples.
bool ReadRow(const uint8_t* data, size_t size, const SgiHeader& h, uint32_t row, uint32_t channel,
             uint8_t* out) {
  if (h.storage == 0) {
    const size_t rowBytes = size_t(h.width) * h.bpc;
    const size_t offset = kHeaderSize + (size_t(channel) * h.height + row) * rowBytes;
    const uint8_t* src = data + offset;
    if (h.bpc == 1) {
      std::memcpy(out, src, h.width);
    } else {
      for (uint32_t x = 0; x < h.width; ++x) out[x] = Scale16To8(ReadBE16(src + 2 * x));
    }
    return true;
  }
  const size_t index = size_t(channel) * h.height + row;
  const size_t tableLen = size_t(h.height) * h.channels * 4;
  const uint32_t start = ReadBE32(data + kHeaderSize + index * 4);
  const uint32_t length = ReadBE32(data + kHeaderSize + tableLen + index * 4);
  if (start > size || length > size - start) return false;
  const uint8_t* src = data + start;
  const size_t unit = h.bpc;
  size_t in = 0;
  uint32_t x = 0;
  auto sample = [&](size_t at) -> uint8_t {
    return unit == 1 ? src[at] : Scale16To8(ReadBE16(src + at));
  };
  while (in + unit <= length) {
    const uint32_t word = unit == 1 ? src[in] : ReadBE16(src + in);
    in += unit;
    const uint32_t count = word & 0x7F;
    if (count == 0) break;
    // A run past the end of the row is clipped to it.
    const uint32_t fits = count < h.width - x ? count : h.width - x;
    if (word & 0x80) {
      if (size_t(count) * unit > length - in) return false;
      for (uint32_t i = 0; i < fits; ++i) out[x++] = sample(in + i * unit);
      in += size_t(count) * unit;
    } else {
      if (unit > length - in) return false;
      const uint8_t v = sample(in);
      in += unit;
      std::memset(out + x, v, fits);
      x += fits;
    }
  }
  // A row that ends early keeps zeros in the rest.
  if (x < h.width) std::memset(out + x, 0, h.width - x);
  return true;
}

bool SgiDecode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  PictureInfo info;
  if (!SgiProbe(data, size, &info)) return false;
  if (target.width != info.width || target.height != info.height) return false;
  SgiHeader h;
  ReadHeader(data, size, &h);
  const uint32_t used = h.channels > 4 ? 4 : h.channels;
  std::vector<uint8_t> planes(size_t(h.width) * used);
  for (uint32_t row = 0; row < h.height; ++row) {
    for (uint32_t c = 0; c < used; ++c) {
      if (!ReadRow(data, size, h, row, c, planes.data() + size_t(c) * h.width)) return false;
    }
    // Files store the bottom row first.
    const int32_t y = int32_t(h.height - 1 - row);
    uint8_t* dst = target.Row(y);
    const uint8_t* p0 = planes.data();
    const uint8_t* p1 = p0 + h.width;
    const uint8_t* p2 = p1 + h.width;
    const uint8_t* p3 = p2 + h.width;
    for (uint32_t x = 0; x < h.width; ++x, dst += 4) {
      switch (used) {
        case 1: PutPixel(dst, 255, p0[x], p0[x], p0[x]); break;
        case 2: PutPixel(dst, p1[x], p0[x], p0[x], p0[x]); break;
        case 3: PutPixel(dst, 255, p0[x], p1[x], p2[x]); break;
        default: PutPixel(dst, p3[x], p0[x], p1[x], p2[x]); break;
      }
    }
    if (!target.Done(y)) return false;
  }
  return true;
}

const char* const kSgiExtensions[] = {"sgi", "rgb", "rgba", "bw", "int", "inta", nullptr};

}  // namespace

const Decoder kSgiDecoder = {"sgi", kSgiExtensions, SgiSniff, SgiProbe, SgiDecode};

}  // namespace importers
