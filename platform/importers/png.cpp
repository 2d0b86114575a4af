// PNG through libspng: every colour type and bit depth, tRNS, interlacing.
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"png", "apng", nullptr};

// Ancillary chunks (text, profiles) are not used; this bounds what they may cost.
constexpr size_t kChunkLimit = size_t(16) << 20;
constexpr size_t kCacheLimit = size_t(64) << 20;  // spng refuses a cache below the chunk limit

bool Sniff(const uint8_t* data, size_t size) {
  static const uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kMagic, 8) == 0;
}

struct Context {
  spng_ctx* ctx = spng_ctx_new(0);
  ~Context() {
    if (ctx) spng_ctx_free(ctx);
  }
};

struct Stream {
  const Source* file;
  uint64_t at;
};

// The file as a stream: spng reads it as it decodes, so a file cut short inside its image data
// gives the rows before the cut (from a buffer it wants each chunk whole first).
int ReadStream(spng_ctx*, void* user, void* dest, size_t length) {
  auto* s = static_cast<Stream*>(user);
  const size_t got = s->file->Read(s->at, dest, length);
  s->at += got;
  return got == length ? 0 : SPNG_IO_EOF;
}

// From the bytes in memory (the header, to probe it), or read from `stream`'s file.
bool Open(Context& c, const uint8_t* data, size_t size, spng_ihdr* ihdr, Stream* stream = nullptr) {
  if (!c.ctx) return false;
  // The limits make spng refuse a huge IHDR before it allocates anything.
  if (spng_set_image_limits(c.ctx, uint32_t(kMaxDimension), uint32_t(kMaxDimension)) != 0) return false;
  if (spng_set_chunk_limits(c.ctx, kChunkLimit, kCacheLimit) != 0) return false;
  // Damaged ancillary chunks are dropped rather than failing the picture.
  spng_set_crc_action(c.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (stream) {
    if (spng_set_png_stream(c.ctx, ReadStream, stream) != 0) return false;
  } else if (spng_set_png_buffer(c.ctx, data, size) != 0) {
    return false;
  }
  if (spng_get_ihdr(c.ctx, ihdr) != 0) return false;
  return ihdr->width > 0 && ihdr->height > 0 && ihdr->width <= uint32_t(kMaxDimension) &&
         ihdr->height <= uint32_t(kMaxDimension);
}

int16_t DepthOf(const spng_ihdr& ihdr) {
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return int16_t(32 + (ihdr.bit_depth > 8 ? 8 : ihdr.bit_depth));
    case SPNG_COLOR_TYPE_TRUECOLOR: return 24;
    case SPNG_COLOR_TYPE_INDEXED: return ihdr.bit_depth;
    default: return 32;  // grey or colour with alpha
  }
}

// True when an image data chunk with some bytes follows the header: a file that ends at its header
// holds no pixels, whatever size it declares.
bool HasImageData(const uint8_t* data, size_t size) {
  size_t at = 8;
  while (size - at >= 12) {
    const uint32_t length = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                            (uint32_t(data[at + 2]) << 8) | data[at + 3];
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) return length > 0;
    if (length > size - at - 12) return false;
    at += 12 + size_t(length);
  }
  return false;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  Context c;
  spng_ihdr ihdr{};
  const bool ok = Open(c, data, size, &ihdr);
  // spng checks the limits itself and then gives no header; the size is read from the bytes so
  // that a refusal can say how large the picture is.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const uint32_t w = (uint32_t(data[16]) << 24) | (uint32_t(data[17]) << 16) | (uint32_t(data[18]) << 8) | data[19];
    const uint32_t h = (uint32_t(data[20]) << 24) | (uint32_t(data[21]) << 16) | (uint32_t(data[22]) << 8) | data[23];
    info->width = w > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(w);
    info->height = h > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(h);
  }
  if (!ok) return false;
  info->width = int32_t(ihdr.width);
  info->height = int32_t(ihdr.height);
  info->depth = DepthOf(ihdr);
  info->revisitsRows = ihdr.interlace_method != 0;
  return HasImageData(data, size);
}

// RGBA pixels to ARGB: every `step`th from `first`.
void RgbaToArgb(const uint8_t* in, uint8_t* out, int32_t width, int32_t first, int32_t step) {
  for (int32_t x = first; x < width; x += step) {
    const uint8_t* p = in + size_t(x) * 4;
    uint8_t* q = out + size_t(x) * 4;
    const uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
    q[0] = a;
    q[1] = r;
    q[2] = g;
    q[3] = b;
  }
}

bool Decode(const Source& file, const Target& target) {
  Context c;
  spng_ihdr ihdr{};
  Stream stream{&file, 0};
  if (!Open(c, nullptr, 0, &ihdr, &stream)) return false;
  if (int32_t(ihdr.width) != target.width || int32_t(ihdr.height) != target.height) return false;
  const size_t rowLength = size_t(target.width) * 4;
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[rowLength]);
  if (!scratch) return false;
  bool ok = spng_decode_image(c.ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) == 0;
  // Columns of each interlace pass; a plain picture is pass 0 of its own kind.
  static const int32_t kFirst[7] = {0, 4, 0, 2, 0, 1, 0};
  static const int32_t kStep[7] = {8, 8, 4, 4, 2, 2, 1};
  int status = 0;
  while (ok) {
    spng_row_info info{};
    status = spng_get_row_info(c.ctx, &info);
    if (status != 0 || info.row_num >= ihdr.height) break;
    // Interlaced pictures come back a pass at a time, each call giving that pass's pixels of a row.
    status = spng_decode_row(c.ctx, scratch.get(), rowLength);
    if (status != 0 && status != SPNG_EOI) break;
    const int32_t y = int32_t(info.row_num);
    const int pass = ihdr.interlace_method ? info.pass : 6;
    uint8_t* row = target.Row(y);
    RgbaToArgb(scratch.get(), row, target.width, kFirst[pass], kStep[pass]);
    if (!target.Done(y)) return false;
    if (status == SPNG_EOI) break;
  }
  // The chunks after the image must run to the end chunk: a file cut short after its last row
  // is drawn whole but reported as damaged.
  return ok && status == SPNG_EOI && spng_decode_chunks(c.ctx) == 0;
}

}  // namespace

const Decoder kPngDecoder = {"png", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
