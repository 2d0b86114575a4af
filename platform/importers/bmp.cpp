// BMP, our own: 1/2/4/8/16/24/32 bits, BI_RGB, RLE4, RLE8, BITFIELDS, bottom-up and top-down.
// Every read is checked against the end of the data.
#include <cstring>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"bmp", "dib", nullptr};

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

constexpr size_t kFileHeader = 14;

inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Header {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t paletteOffset = 0;
  size_t paletteEntrySize = 4;
  uint32_t paletteCount = 0;
  size_t pixelOffset = 0;
};

bool Sniff(const uint8_t* data, size_t size) {
  if (size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t headerSize = Le32(data + kFileHeader);
  return headerSize == 12 || (headerSize >= 16 && headerSize <= 124);
}

bool ValidBits(uint32_t bits, uint32_t compression) {
  switch (compression) {
    case kRgb: return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kRle8: return bits == 8;
    case kRle4: return bits == 4;
    case kBitfields:
    case kAlphaBitfields: return bits == 16 || bits == 32;
    default: return false;
  }
}

bool ReadHeader(const uint8_t* data, size_t size, Header* h) {
  if (!Sniff(data, size)) return false;
  uint32_t headerSize = Le32(data + kFileHeader);
  if (size < kFileHeader + headerSize) return false;
  const uint8_t* info = data + kFileHeader;
  int64_t width = 0, height = 0;
  if (headerSize == 12) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    h->bits = Le16(info + 10);
    h->paletteEntrySize = 3;
  } else {
    width = int32_t(Le32(info + 4));
    height = int32_t(Le32(info + 8));
    h->bits = Le16(info + 14);
    h->compression = headerSize >= 20 ? Le32(info + 16) : kRgb;
    // The OS/2 header gives 3 and 4 other meanings (Huffman, RLE24), neither supported.
    if (headerSize < 40 || headerSize == 64) {
      if (h->compression == 3 || h->compression == 4) return false;
    }
    h->paletteCount = headerSize >= 36 ? Le32(info + 32) : 0;
  }
  if (!ValidBits(h->bits, h->compression)) return false;
  h->topDown = height < 0;
  if (height < 0) height = -height;
  // Kept even when refused below, so that the refusal can say how large the picture is.
  h->width = width > INT32_MAX ? INT32_MAX : int32_t(width);
  h->height = height > INT32_MAX ? INT32_MAX : int32_t(height);
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return false;
  h->width = int32_t(width);
  h->height = int32_t(height);

  size_t afterHeader = kFileHeader + headerSize;
  if (h->compression == kBitfields || h->compression == kAlphaBitfields) {
    size_t maskCount = h->compression == kAlphaBitfields ? 4 : 3;
    const uint8_t* masks = nullptr;
    if (headerSize >= 52) {
      // Only the masks the header holds: the alpha one from 56 bytes on.
      masks = info + 40;
      maskCount = headerSize >= 56 ? 4 : 3;
    } else {
      // A 40-byte header is followed by the masks.
      if (size < afterHeader + 4 * maskCount) return false;
      masks = data + afterHeader;
      afterHeader += 4 * maskCount;
    }
    for (size_t i = 0; i < maskCount; ++i) h->masks[i] = Le32(masks + 4 * i);
  } else if (h->bits == 16) {
    h->masks[0] = 0x7C00;
    h->masks[1] = 0x03E0;
    h->masks[2] = 0x001F;
  }
  if (h->bits <= 8) {
    uint32_t most = 1u << h->bits;
    if (h->paletteCount == 0 || h->paletteCount > most) h->paletteCount = most;
  } else {
    h->paletteCount = 0;
  }
  h->paletteOffset = afterHeader;
  h->pixelOffset = Le32(data + 10);
  return true;
}

// At least one row's pixels (rows are stored as they are), or for run-length data one code that
// is not the end of the picture: a header alone holds no pixels, whatever size it declares.
bool HasPixelData(const uint8_t* data, size_t size, const Header& h) {
  if (h.pixelOffset >= size) return false;
  const size_t left = size - h.pixelOffset;
  if (h.compression == kRle8 || h.compression == kRle4) {
    return left >= 2 && !(data[h.pixelOffset] == 0 && data[h.pixelOffset + 1] == 1);
  }
  return left >= (uint64_t(h.width) * h.bits + 7) / 8;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  Header h;
  const bool ok = ReadHeader(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->depth = int16_t(h.bits);
  return ok && HasPixelData(data, size, h);
}

inline void Put(uint8_t* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  p[0] = uint8_t(a);
  p[1] = uint8_t(r);
  p[2] = uint8_t(g);
  p[3] = uint8_t(b);
}

// One channel of a bitfield pixel scaled to 8 bits; any mask, contiguous or not.
struct Channel {
  uint32_t mask = 0;
  unsigned shift = 0;
  uint64_t top = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    top = m >> shift;
  }
  uint32_t operator()(uint32_t v, uint32_t absent) const {
    if (!mask) return absent;
    return uint32_t((uint64_t((v & mask) >> shift) * 255 + top / 2) / top);
  }
};

struct Palette {
  uint8_t argb[256][4];
  Palette(const uint8_t* data, size_t size, const Header& h) {
    for (auto& c : argb) Put(c, 0xFF, 0, 0, 0);
    for (uint32_t i = 0; i < h.paletteCount; ++i) {
      size_t at = h.paletteOffset + size_t(i) * h.paletteEntrySize;
      if (at > size || size - at < h.paletteEntrySize) break;
      Put(argb[i], 0xFF, data[at + 2], data[at + 1], data[at]);
    }
  }
};

inline int32_t RowOf(const Header& h, int64_t fileRow) {
  return int32_t(h.topDown ? fileRow : h.height - 1 - fileRow);
}

bool DecodeRows(const uint8_t* data, size_t size, const Header& h, const Target& t) {
  uint64_t stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
  uint64_t used = (uint64_t(h.width) * h.bits + 7) / 8;
  Palette palette(data, size, h);
  Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  bool fields = h.compression == kBitfields || h.compression == kAlphaBitfields;
  for (int64_t row = 0; row < h.height; ++row) {
    uint64_t at = h.pixelOffset + uint64_t(row) * stride;
    if (at > size || size - at < used) return false;  // the data ends: the rest stays as it was
    const uint8_t* in = data + at;
    uint8_t* out = t.Row(RowOf(h, row));
    switch (h.bits) {
      case 1:
      case 2:
      case 4:
      case 8: {
        unsigned perByte = 8 / h.bits, mask = (1u << h.bits) - 1;
        for (int32_t x = 0; x < h.width; ++x) {
          unsigned byte = in[x / perByte], shift = 8 - h.bits * (x % perByte + 1);
          std::memcpy(out + size_t(x) * 4, palette.argb[(byte >> shift) & mask], 4);
        }
        break;
      }
      case 16:
        for (int32_t x = 0; x < h.width; ++x) {
          uint32_t v = Le16(in + size_t(x) * 2);
          Put(out + size_t(x) * 4, alpha(v, 0xFF), red(v, 0), green(v, 0), blue(v, 0));
        }
        break;
      case 24:
        for (int32_t x = 0; x < h.width; ++x) {
          const uint8_t* p = in + size_t(x) * 3;
          Put(out + size_t(x) * 4, 0xFF, p[2], p[1], p[0]);
        }
        break;
      case 32:
        for (int32_t x = 0; x < h.width; ++x) {
          const uint8_t* p = in + size_t(x) * 4;
          if (fields) {
            uint32_t v = Le32(p);
            Put(out + size_t(x) * 4, alpha(v, 0xFF), red(v, 0), green(v, 0), blue(v, 0));
          } else {
            // BI_RGB's fourth byte is padding, whatever it holds.
            Put(out + size_t(x) * 4, 0xFF, p[2], p[1], p[0]);
          }
        }
        break;
      default: return false;
    }
    if (!t.Done(RowOf(h, row))) return false;
  }
  return true;
}

// Rows are written in the order of the stream, each whole and once: pixels the stream skips
// (deltas, early line ends) are transparent. Rows after the end of the picture are not written.
struct RleRows {
  const Target& t;
  const Header& h;
  int64_t row = 0;
  uint8_t* out = nullptr;

  uint8_t* Open() {
    if (!out && row < h.height) {
      out = t.Row(RowOf(h, row));
      std::memset(out, 0, size_t(t.width) * 4);
    }
    return out;
  }
  // Ends the current row (written transparent if nothing was put in it) and moves to the next.
  bool Next() {
    if (row >= h.height) return true;
    Open();
    out = nullptr;
    return t.Done(RowOf(h, row++));
  }
  // Ends the current row only if something was put in it.
  bool Close() {
    if (!out) return true;
    out = nullptr;
    return t.Done(RowOf(h, row));
  }
};

bool DecodeRle(const uint8_t* data, size_t size, const Header& h, const Target& t) {
  Palette palette(data, size, h);
  bool four = h.compression == kRle4;
  RleRows rows{t, h};
  int64_t x = 0;
  auto put = [&](unsigned index) {
    if (x >= 0 && x < h.width && rows.row < h.height) std::memcpy(rows.Open() + size_t(x) * 4, palette.argb[index & 0xFF], 4);
    ++x;
  };
  size_t at = h.pixelOffset;
  if (at > size) return false;
  while (rows.row < h.height) {
    if (size - at < 2) {
      rows.Close();
      return false;
    }
    unsigned count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      if (!rows.Next()) return false;
    } else if (value == 1) {
      return rows.Close();
    } else if (value == 2) {
      if (size - at < 2) {
        rows.Close();
        return false;
      }
      x += data[at];
      for (unsigned i = 0; i < data[at + 1]; ++i) {
        // The moved-to row keeps what was put before the move in the one it left.
        if (!rows.Next()) return false;
      }
      at += 2;
    } else {
      size_t bytes = four ? (value + 1) / 2 : value;
      size_t padded = (bytes + 1) & ~size_t(1);
      if (size - at < bytes) {
        rows.Close();
        return false;
      }
      for (unsigned i = 0; i < value; ++i) {
        unsigned byte = data[at + (four ? i / 2 : i)];
        put(four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
      }
      at += size - at < padded ? size - at : padded;
    }
  }
  return true;
}

bool Decode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  Header h;
  if (!ReadHeader(data, size, &h)) return false;
  if (h.width != target.width || h.height != target.height) return false;
  if (h.compression == kRle8 || h.compression == kRle4) return DecodeRle(data, size, h, target);
  return DecodeRows(data, size, h, target);
}

}  // namespace

const Decoder kBmpDecoder = {"bmp", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
