// QuickDraw pictures, version 1 and 2: a recorded stream of drawing opcodes. Only the raster
// opcodes (bitmaps, pixel maps, direct pixels and compressed QuickTime images) are drawn; every
// other opcode is skipped by its size. Each raster lands at its destination rectangle relative to
// the picture frame, over a white background. Pictures carry no transparency: the fourth component
// of 32-bit pixels is drawn as opaque, as the drawing system that recorded them did.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/packbits.h"
#include "platform/importers/qtif_payload.h"

namespace importers {
namespace {

constexpr size_t kFileHeader = 512;

struct PictRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

PictRect ReadRect(ByteReader& r) {
  PictRect rect;
  rect.top = r.S16();
  rect.left = r.S16();
  rect.bottom = r.S16();
  rect.right = r.S16();
  return rect;
}

// Picture start (the size word) and version, from the structure: size word, frame, then the
// version opcode.
bool FindStart(const uint8_t* data, size_t size, size_t* start, int* version) {
  for (size_t at : {kFileHeader, size_t(0)}) {
    if (size < at + 12) continue;
    const uint8_t* p = data + at + 10;
    const int16_t top = int16_t(ReadBE16(data + at + 2));
    const int16_t left = int16_t(ReadBE16(data + at + 4));
    const int16_t bottom = int16_t(ReadBE16(data + at + 6));
    const int16_t right = int16_t(ReadBE16(data + at + 8));
    if (bottom <= top || right <= left) continue;
    if (p[0] == 0x11 && p[1] == 0x01) {
      *start = at;
      *version = 1;
      return true;
    }
    if (size >= at + 14 && p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xFF) {
      *start = at;
      *version = 2;
      return true;
    }
  }
  return false;
}

struct Walker {
  Walker(const uint8_t* d, size_t n, const Target* t) : data(d), size(n), target(t) {}

  const uint8_t* data;
  size_t size;
  const Target* target;  // null while probing
  ByteReader r;
  size_t start = 0;
  int version = 2;
  PictRect frame;
  PictRect origin;  // the coordinate space the opcodes draw in; maps onto the frame
  int rasters = 0;
  // Rows of raster data read, drawn or not, and compressed images with data: a picture with none
  // holds no pixels.
  int64_t pixelRows = 0;
  bool cancelled = false;
  bool frameRead = false;  // the frame is inside the bounds
  int16_t depth = 0;
  // Writers follow a compressed image with a plain raster for readers without the codec; the
  // raster that comes next after a compressed image is read but not drawn.
  bool skipFallback = false;

  int32_t FrameWidth() const { return frame.Width(); }
  int32_t FrameHeight() const { return frame.Height(); }

  void NoteDepth(int16_t d) {
    if (d > depth) depth = d;
  }

  // Opcodes of version 2 pictures start on even offsets from the picture's start.
  void Align() {
    if (version == 2 && ((r.pos - start) & 1)) r.Skip(1);
  }

  bool SkipRegion() {
    const uint16_t n = r.U16();
    if (!r.ok || n < 10) return false;
    return r.Skip(n - 2);
  }
  bool SkipWordLength() { return r.Skip(r.U16()); }
  bool SkipLongLength() { return r.Skip(r.U32()); }

  bool Run();
  bool Opcode(uint16_t op);
  bool Raster(uint16_t op);
  bool PixPat();
  bool RowsUnpack(const struct RowFormat& f, int32_t rows);
  bool CompressedQuickTime();
  // A compressed image's rows, drawn onto the frame as its codec gives them.
  struct QuickTimeRows {
    RowSink sink;  // first, so that the codec's RowSink* is this record
    Walker* walker;
    const PictRect* src;
    const PictRect* out;
    const std::vector<int32_t>* columns;
    bool onFrame;
    std::vector<uint8_t> line;
    int32_t next = 0;  // rows given so far
  };
  static uint8_t* QuickTimeRow(RowSink* sink, int32_t y);
  static bool QuickTimeDone(RowSink* sink, int32_t y);
  static bool QuickTimeCancelled(const RowSink* sink);
  void Blit(const PictRect& src, const PictRect& dst, const PictRect& bounds, int32_t row,
            const uint8_t* line, const std::vector<int32_t>& columns);
  bool MapDestination(const PictRect& dst, PictRect* out) const;
};

// Sizes of the fixed-length opcodes 0x00 to 0xCF; -1 marks the ones read by their contents.
int FixedSize(uint16_t op, int version) {
  if (op >= 0x30 && op <= 0x37) return 8;
  if (op >= 0x38 && op <= 0x3F) return 0;
  if (op >= 0x40 && op <= 0x47) return 8;
  if (op >= 0x48 && op <= 0x4F) return 0;
  if (op >= 0x50 && op <= 0x57) return 8;
  if (op >= 0x58 && op <= 0x5F) return 0;
  if (op >= 0x60 && op <= 0x67) return 12;
  if (op >= 0x68 && op <= 0x6F) return 4;
  if (op >= 0x78 && op <= 0x7F) return 0;
  if (op >= 0x88 && op <= 0x8F) return 0;
  if (op >= 0xB0 && op <= 0xCF) return 0;
  switch (op) {
    case 0x00: return 0;
    case 0x02: return 8;
    case 0x03: return 2;
    case 0x04: return 1;
    case 0x05: return 2;
    case 0x06: return 4;
    case 0x07: return 4;
    case 0x08: return 2;
    case 0x09: return 8;
    case 0x0A: return 8;
    case 0x0B: return 4;
    case 0x0C: return 4;
    case 0x0D: return 2;
    case 0x0E: return 4;
    case 0x0F: return 4;
    case 0x10: return 8;
    case 0x11: return version == 1 ? 1 : 2;
    case 0x15: return 2;
    case 0x16: return 2;
    case 0x17: case 0x18: case 0x19: return 0;
    case 0x1A: case 0x1B: return 6;
    case 0x1C: return 0;
    case 0x1D: return 6;
    case 0x1E: return 0;
    case 0x1F: return 6;
    case 0x20: return 8;
    case 0x21: return 4;
    case 0x22: return 6;
    case 0x23: return 2;
    case 0xA0: return 2;
    default: return -1;
  }
}

bool Walker::Run() {
  r = ByteReader{data, size};
  if (!FindStart(data, size, &start, &version)) return false;
  r.Seek(start + 2);
  frame = ReadRect(r);
  origin = frame;
  if (frame.Width() <= 0 || frame.Height() <= 0 || frame.Width() > kMaxDimension ||
      frame.Height() > kMaxDimension)
    return false;
  frameRead = true;
  r.Skip(version == 1 ? 2 : 4);  // the version opcode and its data
  if (target) {
    for (int32_t y = 0; y < target->height; ++y) {
      std::memset(target->Row(y), 0xFF, size_t(target->width) * 4);
      if (!target->Done(y)) return false;
    }
  }
  while (r.ok) {
    Align();
    if (r.Remaining() == 0) break;  // a picture may end without its end opcode
    const uint16_t op = version == 1 ? r.U8() : r.U16();
    if (!r.ok) return false;
    if (op == 0x00FF) break;
    if (!Opcode(op)) return false;
  }
  return r.ok && rasters > 0;
}

bool Walker::Opcode(uint16_t op) {
  switch (op) {
    case 0x0090: case 0x0091: case 0x0098: case 0x0099: case 0x009A: case 0x009B:
      return Raster(op);
    case 0x0C00: {  // header: an extended one gives the source resolution's rectangle
      const uint8_t* h = r.Take(24);
      if (!h) return false;
      if (int16_t(ReadBE16(h)) == -2) {
        PictRect src{int16_t(ReadBE16(h + 12)), int16_t(ReadBE16(h + 14)),
                     int16_t(ReadBE16(h + 16)), int16_t(ReadBE16(h + 18))};
        if (src.Width() > 0 && src.Height() > 0) origin = src;
      }
      return true;
    }
    case 0x8200: return CompressedQuickTime();
    default: break;
  }
  if (op >= 0x0100) {
    if (op <= 0x7FFF) return r.Skip(size_t(op >> 8) * 2);
    if (op <= 0x80FF) return true;
    return SkipLongLength();
  }
  const int fixed = FixedSize(op, version);
  if (fixed >= 0) return r.Skip(size_t(fixed));
  switch (op) {
    case 0x01: return SkipRegion();
    case 0x12: case 0x13: case 0x14: return PixPat();
    case 0x28: r.Skip(4); return r.Skip(r.U8());
    case 0x29: case 0x2A: r.Skip(1); return r.Skip(r.U8());
    case 0x2B: r.Skip(2); return r.Skip(r.U8());
    case 0xA1: r.Skip(2); return SkipWordLength();
    default: break;
  }
  if (op >= 0x70 && op <= 0x77) return SkipRegion();  // polygons carry a size word too
  if (op >= 0x80 && op <= 0x87) return SkipRegion();
  if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
      (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
    return SkipWordLength();
  if (op >= 0xD0 && op <= 0xFE) return SkipLongLength();
  return false;
}

struct PixMapInfo {
  bool isPixMap = false;
  uint16_t rowBytes = 0;
  PictRect bounds;
  uint16_t packType = 0;
  uint16_t pixelSize = 1;
  uint16_t cmpCount = 1;
};

bool ReadPixMap(ByteReader& r, uint16_t rowBytesWord, PixMapInfo* pm) {
  pm->isPixMap = (rowBytesWord & 0x8000) != 0;
  pm->rowBytes = rowBytesWord & 0x3FFF;
  pm->bounds = ReadRect(r);
  if (pm->isPixMap) {
    r.Skip(2);  // pmVersion
    pm->packType = r.U16();
    r.Skip(4 + 4 + 4 + 2);  // packSize, hRes, vRes, pixelType
    pm->pixelSize = r.U16();
    pm->cmpCount = r.U16();
    r.Skip(2 + 4 + 4 + 4);  // cmpSize, planeBytes, pmTable, pmReserved
  }
  if (!r.ok) return false;
  const int32_t w = pm->bounds.Width();
  const int32_t h = pm->bounds.Height();
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  switch (pm->pixelSize) {
    case 1: case 2: case 4: case 8: case 16: break;
    case 32:
      if (pm->cmpCount != 3 && pm->cmpCount != 4) return false;
      break;
    default: return false;
  }
  return true;
}

// Colour table: seed, flags, count - 1, then (value, r, g, b) entries of 16-bit words.
bool ReadColourTable(ByteReader& r, uint32_t* palette) {
  r.Skip(4);
  const uint16_t flags = r.U16();
  const uint16_t last = r.U16();
  if (!r.ok) return false;
  const size_t count = last == 0xFFFF ? 0 : size_t(last) + 1;
  const uint8_t* entries = r.Take(count * 8);
  if (!entries) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * 8;
    // A device table lists its colours in index order and leaves the value field unused.
    const size_t index = (flags & 0x8000) ? i : ReadBE16(e);
    if (index < 256) palette[index] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[4]) << 8) | e[6];
  }
  return true;
}

// How one raster's rows are stored.
struct RowFormat {
  bool packed = false;
  size_t unit = 1;      // PackBits element size
  size_t length = 0;    // bytes of one unpacked row
  bool planar = false;  // 32-bit rows split into component planes
  bool noPad = false;   // 32-bit pixels stored as three bytes
  bool wordCount = false;
};

bool MakeRowFormat(uint16_t op, const PixMapInfo& pm, RowFormat* f) {
  const size_t w = size_t(pm.bounds.Width());
  const size_t bitsNeeded = w * pm.pixelSize;
  f->wordCount = pm.rowBytes > 250;
  const bool direct = pm.pixelSize >= 16;
  if (!direct) {
    if (size_t(pm.rowBytes) * 8 < bitsNeeded) return false;
    f->length = pm.rowBytes;
    f->packed = pm.rowBytes >= 8 && (op == 0x98 || op == 0x99);
    return true;
  }
  uint16_t pack = pm.packType;
  if (pm.rowBytes < 8) pack = 1;
  if (pack == 0) pack = pm.pixelSize == 16 ? 3 : 4;
  if (op == 0x90 || op == 0x91) pack = 1;
  switch (pack) {
    case 1:
      if (size_t(pm.rowBytes) * 8 < bitsNeeded) return false;
      f->length = pm.rowBytes;
      return true;
    case 2:
      if (pm.pixelSize != 32) return false;
      f->noPad = true;
      f->length = w * 3;
      return true;
    case 3:
      if (pm.pixelSize != 16) return false;
      f->packed = true;
      f->unit = 2;
      f->length = w * 2;
      return true;
    case 4:
      if (pm.pixelSize != 32) return false;
      f->packed = true;
      f->planar = true;
      f->length = w * pm.cmpCount;
      return true;
    default:
      return false;
  }
}

// One unpacked row to 0xAARRGGBB pixels.
void ConvertRow(const PixMapInfo& pm, const RowFormat& f, const uint32_t* palette,
                const uint8_t* row, uint8_t* out) {
  const int32_t w = pm.bounds.Width();
  if (pm.pixelSize <= 8) {
    const int bits = pm.pixelSize;
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int32_t x = 0; x < w; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      const uint32_t c = palette[(row[x / perByte] >> shift) & mask];
      PutPixel(out + 4 * x, uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
  } else if (pm.pixelSize == 16) {
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t v = ReadBE16(row + 2 * x);
      const uint8_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      PutPixel(out + 4 * x, 255, uint8_t(r << 3 | r >> 2), uint8_t(g << 3 | g >> 2),
               uint8_t(b << 3 | b >> 2));
    }
  } else if (f.planar) {
    // Planes are alpha (when there are four), red, green, blue.
    const size_t n = size_t(w);
    const uint8_t* red = row + (pm.cmpCount == 4 ? n : 0);
    for (int32_t x = 0; x < w; ++x) PutPixel(out + 4 * x, 255, red[x], red[n + x], red[2 * n + x]);
  } else if (f.noPad) {
    for (int32_t x = 0; x < w; ++x)
      PutPixel(out + 4 * x, 255, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
  } else {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + 4 * x;
      PutPixel(out + 4 * x, 255, p[1], p[2], p[3]);
    }
  }
}

int16_t DepthOf(const PixMapInfo& pm) { return int16_t(pm.pixelSize); }

// Rectangles this far from the frame are not drawn: their sides stay apart by less than 2^31.
constexpr int64_t kFarthest = int64_t(1) << 30;

bool Walker::MapDestination(const PictRect& dst, PictRect* out) const {
  // Picture coordinates to frame pixels, scaling when the header gave another resolution.
  const int64_t fw = FrameWidth(), fh = FrameHeight();
  const int64_t ow = origin.Width(), oh = origin.Height();
  const int64_t left = (int64_t(dst.left) - origin.left) * fw / ow;
  const int64_t right = (int64_t(dst.right) - origin.left) * fw / ow;
  const int64_t top = (int64_t(dst.top) - origin.top) * fh / oh;
  const int64_t bottom = (int64_t(dst.bottom) - origin.top) * fh / oh;
  for (int64_t v : {left, right, top, bottom}) {
    if (v <= -kFarthest || v >= kFarthest) return false;
  }
  *out = PictRect{int32_t(top), int32_t(left), int32_t(bottom), int32_t(right)};
  return out->Width() > 0 && out->Height() > 0;
}

// Draws source row `row` (in bounds coordinates) of a raster whose `src` rectangle maps onto the
// `dst` rectangle in target pixels; `columns` gives each target column's source column, or -1.
void Walker::Blit(const PictRect& src, const PictRect& dst, const PictRect& bounds, int32_t row,
                  const uint8_t* line, const std::vector<int32_t>& columns) {
  if (row < src.top || row >= src.bottom) return;
  const int64_t sh = src.Height(), dh = dst.Height();
  const int64_t rel = row - src.top;
  // Target rows whose nearest source row is this one.
  int64_t y0 = dst.top + (rel * dh + sh - 1) / sh;
  int64_t y1 = dst.top + ((rel + 1) * dh + sh - 1) / sh;
  if (y0 < 0) y0 = 0;
  if (y1 > target->height) y1 = target->height;
  for (int64_t y = y0; y < y1 && !cancelled; ++y) {
    uint8_t* out = target->Row(int32_t(y));
    for (int32_t x = 0; x < target->width; ++x) {
      const int32_t sx = columns[size_t(x)];
      if (sx >= 0) std::memcpy(out + 4 * x, line + 4 * size_t(sx - bounds.left), 4);
    }
    if (!target->Done(int32_t(y))) cancelled = true;
  }
}

bool Walker::Raster(uint16_t op) {
  const bool direct = op == 0x9A || op == 0x9B;
  if (direct) r.Skip(4);  // baseAddr placeholder
  const uint16_t rowBytesWord = r.U16();
  if (!r.ok) return false;
  if (direct && !(rowBytesWord & 0x8000)) return false;
  PixMapInfo pm;
  if (!ReadPixMap(r, rowBytesWord, &pm)) return false;
  if (direct && pm.pixelSize < 16) return false;
  uint32_t palette[256];
  for (uint32_t& c : palette) c = 0xFF000000u;  // indices the table leaves out draw black
  if (!pm.isPixMap) {
    if (pm.pixelSize != 1) return false;
    palette[0] = 0xFFFFFFFFu;  // a bitmap: clear bits white, set bits black
  } else if (!direct) {
    if (!ReadColourTable(r, palette)) return false;
  }
  const PictRect src = ReadRect(r);
  const PictRect dst = ReadRect(r);
  r.Skip(2);  // transfer mode: every raster is copied
  // The mask region of the Rgn forms is skipped; the destination rectangle bounds the copy.
  if (op == 0x91 || op == 0x99 || op == 0x9B) {
    if (!SkipRegion()) return false;
  }
  if (!r.ok) return false;
  RowFormat f;
  if (!MakeRowFormat(op, pm, &f)) return false;
  if (f.packed && f.wordCount && f.length <= 250 && !RowsUnpack(f, pm.bounds.Height())) {
    // Some writers choose the size of the byte counts by the unpacked row (all of a narrow
    // picture's planes fit in 250 bytes), not by rowBytes as the format has it; other readers
    // take those files, so when word counts do not read, byte counts are tried.
    f.wordCount = false;
  }
  // The rows the pixel map declares fit what is left of the file, packed as tightly as PackBits
  // can, or the header claims a raster no data could hold. A raster cut short still passes:
  // its rows before the cut are drawn.
  const size_t leastPacked = (f.wordCount ? 2 : 1) + LeastPackedSize(f.length, f.unit);
  const size_t leastRow = f.packed ? leastPacked : std::min(f.length, leastPacked);
  if (uint64_t(leastRow) * uint64_t(pm.bounds.Height()) > r.Remaining()) return false;

  std::vector<uint8_t> row;
  std::vector<uint8_t> line;
  std::vector<int32_t> columns;
  const bool fallback = skipFallback;
  skipFallback = false;
  PictRect out;
  const bool draw = target && !fallback && src.Width() > 0 && src.Height() > 0 &&
                    MapDestination(dst, &out);
  if (draw) {
    row.resize(f.length);
    line.resize(size_t(pm.bounds.Width()) * 4);
    columns.assign(size_t(target->width), -1);
    const int64_t sw = src.Width(), dw = out.Width();
    for (int32_t x = 0; x < target->width; ++x) {
      if (x < out.left || x >= out.right) continue;
      const int64_t sx = src.left + (int64_t(x) - out.left) * sw / dw;
      if (sx >= pm.bounds.left && sx < pm.bounds.right) columns[size_t(x)] = int32_t(sx);
    }
  }
  const int32_t height = pm.bounds.Height();
  for (int32_t y = 0; y < height; ++y) {
    if (!f.packed) {
      const uint8_t* p = r.Take(f.length);
      if (!p) return false;
      if (draw) std::memcpy(row.data(), p, f.length);
    } else {
      const size_t count = f.wordCount ? r.U16() : r.U8();
      const uint8_t* p = r.Take(count);
      if (!p) return false;
      if (draw) {
        // A run past the end of the row is clipped: some writers end blank rows that way.
        size_t consumed = 0;
        if (UnpackBits(p, count, row.data(), f.length, f.unit, &consumed) == UnpackResult::kShort)
          return false;
      }
    }
    if (draw) {
      ConvertRow(pm, f, palette, row.data(), line.data());
      Blit(src, out, pm.bounds, pm.bounds.top + y, line.data(), columns);
      if (cancelled) return false;
    } else if (target && target->Cancelled()) {
      return false;  // rows read past, not drawn: the load may still end here
    }
    ++pixelRows;
  }
  if (!fallback) {
    ++rasters;
    NoteDepth(DepthOf(pm));
  }
  return true;
}

// True when `rows` packed rows with f's counts follow, each unpacking to a whole row. The reader
// is left where it was.
bool Walker::RowsUnpack(const RowFormat& f, int32_t rows) {
  ByteReader trial = r;
  std::vector<uint8_t> row(f.length);
  for (int32_t y = 0; y < rows; ++y) {
    const size_t count = f.wordCount ? trial.U16() : trial.U8();
    const uint8_t* p = trial.Take(count);
    size_t consumed = 0;
    if (!p || UnpackBits(p, count, row.data(), f.length, f.unit, &consumed) == UnpackResult::kShort) return false;
  }
  return true;
}

// A pixel pattern: type, an 8-byte one-bit pattern, then either an RGB colour (dither pattern) or
// a whole pixel map with colour table and pixel data, packed like PackBitsRect.
bool Walker::PixPat() {
  const uint16_t type = r.U16();
  r.Skip(8);
  if (!r.ok) return false;
  if (type == 2) return r.Skip(6);
  if (type != 1) return type == 0;
  const uint16_t rowBytesWord = r.U16();
  PixMapInfo pm;
  if (!ReadPixMap(r, rowBytesWord, &pm)) return false;
  uint32_t palette[256];
  if (!ReadColourTable(r, palette)) return false;
  RowFormat f;
  if (!MakeRowFormat(0x98, pm, &f)) return false;
  for (int32_t y = 0; y < pm.bounds.Height(); ++y) {
    const size_t count = f.packed ? (f.wordCount ? r.U16() : r.U8()) : f.length;
    if (!r.Skip(count)) return false;
  }
  return true;
}

// Compressed QuickTime image: a long length, then version, matrix, matte size and rectangle,
// mode, source rectangle, accuracy, mask size, matte data, mask region, image description and
// the compressed data. The matrix places the image in picture coordinates.
bool Walker::CompressedQuickTime() {
  const uint32_t length = r.U32();
  const uint8_t* body = r.Take(length);
  if (!body) return false;
  ByteReader q{body, length};
  q.Skip(2);
  int32_t matrix[9];
  for (int32_t& m : matrix) m = q.S32();
  const uint32_t matteSize = q.U32();
  q.Skip(8 + 2 + 8 + 4);
  const uint32_t maskSize = q.U32();
  q.Skip(matteSize);
  q.Skip(maskSize);
  if (!q.ok) return false;
  qtif::ImageDescription desc;
  const uint8_t* idsc = body + q.pos;
  if (!qtif::ParseImageDescription(idsc, q.Remaining(), &desc)) return false;
  if (desc.width <= 0 || desc.height <= 0 || !qtif::IsSupportedCodec(desc.codec, desc.depth))
    return false;
  const uint32_t own = ReadBE32(idsc);
  q.Skip(own);
  // The data runs to the end of the opcode: writers are known to put a wrong data size in the
  // description, and the codecs find the end of their own streams.
  const size_t dataSize = q.Remaining();
  const uint8_t* payload = body + q.pos;
  // The description alone declares the image's size: an image larger than the picture it is part
  // of, or than its data can hold, is passed over (the plain raster that writers put after it is
  // drawn instead).
  bool payloadRevisits = false;
  if (int64_t(desc.width) * desc.height > int64_t(FrameWidth()) * FrameHeight() ||
      !qtif::PayloadHolds(desc, payload, dataSize, &payloadRevisits))
    return true;
  ++rasters;
  ++pixelRows;
  skipFallback = true;
  NoteDepth(desc.depth > 0 && desc.depth <= 32 ? desc.depth : 24);
  if (!target) return true;

  // Translation and positive scale of the matrix; other transforms draw unscaled.
  int64_t sx = matrix[0], sy = matrix[4];
  if (sx <= 0 || sy <= 0 || matrix[1] != 0 || matrix[3] != 0) sx = sy = 0x10000;
  const int64_t tx = matrix[6] >> 16, ty = matrix[7] >> 16;
  const int64_t right = tx + ((int64_t(desc.width) * sx) >> 16);
  const int64_t bottom = ty + ((int64_t(desc.height) * sy) >> 16);
  const PictRect dstRect{int32_t(ty), int32_t(tx), int32_t(bottom), int32_t(right)};
  PictRect out;
  const bool onFrame = right < kFarthest && bottom < kFarthest && MapDestination(dstRect, &out);
  // Out of reach (scaled far off, or off the frame): decoded for its damage only, not drawn.
  std::vector<int32_t> columns(size_t(target->width), -1);
  if (onFrame) {
    for (int32_t x = 0; x < target->width; ++x) {
      if (x < out.left || x >= out.right) continue;
      columns[size_t(x)] = int32_t((int64_t(x) - out.left) * desc.width / out.Width());
    }
  }
  const PictRect src{0, 0, desc.height, desc.width};
  QuickTimeRows rows{{QuickTimeRow, QuickTimeDone, nullptr, QuickTimeCancelled}, this, &src, &out, &columns, onFrame,
                     std::vector<uint8_t>(size_t(desc.width) * 4, 0xFF)};
  std::vector<uint8_t> pixels;
  Target inner{nullptr, 0, desc.width, desc.height, &rows.sink};
  if (payloadRevisits) {
    // An interlaced payload comes back to its rows: it is held whole, then drawn.
    pixels.assign(size_t(desc.width) * desc.height * 4, 0xFF);
    inner = Target{pixels.data(), size_t(desc.width) * 4, desc.width, desc.height};
  }
  // A damaged payload is drawn as far as it decoded, and reported; rows it did not reach are
  // white.
  const bool whole = qtif::DecodePayload(desc, payload, dataSize, inner);
  if (payloadRevisits) {
    for (int32_t y = 0; y < desc.height && !cancelled && onFrame; ++y)
      Blit(src, out, src, y, pixels.data() + size_t(y) * inner.rowBytes, columns);
  } else {
    std::fill(rows.line.begin(), rows.line.end(), 0xFF);
    for (int32_t y = rows.next; y < desc.height && !cancelled && onFrame; ++y)
      Blit(src, out, src, y, rows.line.data(), columns);
  }
  return whole && !cancelled;
}

uint8_t* Walker::QuickTimeRow(RowSink* sink, int32_t) {
  auto* rows = reinterpret_cast<QuickTimeRows*>(sink);
  std::fill(rows->line.begin(), rows->line.end(), 0xFF);
  return rows->line.data();
}

// The codec's own cancellation points (a progressive JPEG's scans) hear the picture's load.
bool Walker::QuickTimeCancelled(const RowSink* sink) {
  const Walker* w = reinterpret_cast<const QuickTimeRows*>(sink)->walker;
  return w->cancelled || w->target->Cancelled();
}

bool Walker::QuickTimeDone(RowSink* sink, int32_t y) {
  auto* rows = reinterpret_cast<QuickTimeRows*>(sink);
  Walker* w = rows->walker;
  if (rows->onFrame) w->Blit(*rows->src, *rows->out, *rows->src, y, rows->line.data(), *rows->columns);
  if (y + 1 > rows->next) rows->next = y + 1;
  return !w->cancelled;
}

bool PictSniff(const uint8_t* data, size_t size) {
  size_t start;
  int version;
  return FindStart(data, size, &start, &version);
}

// A picture damaged or cut short part-way is still one when its frame is sound and some raster
// rows came before the damage: those are drawn.
bool PictProbe(const uint8_t* data, size_t size, PictureInfo* info) {
  Walker w(data, size, nullptr);
  w.Run();
  info->width = w.FrameWidth();
  info->height = w.FrameHeight();
  info->depth = w.depth;
  info->revisitsRows = true;  // rasters overlap, over a white background
  if (!w.frameRead) return false;
  return w.pixelRows > 0;
}

bool PictDecode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  PictureInfo info;
  if (!PictProbe(data, size, &info)) return false;
  if (target.width != info.width || target.height != info.height) return false;
  Walker w(data, size, &target);
  return w.Run();
}

const char* const kPictExtensions[] = {"pict", "pct", "pic", nullptr};

}  // namespace

const Decoder kPictDecoder = {"pict", kPictExtensions, PictSniff, PictProbe, PictDecode};

}  // namespace importers
