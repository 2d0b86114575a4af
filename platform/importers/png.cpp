// PNG through libspng: every colour type and bit depth, tRNS, interlacing.
#include <spng.h>

#include <cstring>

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

bool Open(Context& c, const uint8_t* data, size_t size, spng_ihdr* ihdr) {
  if (!c.ctx) return false;
  // The limits make spng refuse a huge IHDR before it allocates anything.
  if (spng_set_image_limits(c.ctx, uint32_t(kMaxDimension), uint32_t(kMaxDimension)) != 0) return false;
  if (spng_set_chunk_limits(c.ctx, kChunkLimit, kCacheLimit) != 0) return false;
  // Damaged ancillary chunks are dropped rather than failing the picture.
  spng_set_crc_action(c.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (spng_set_png_buffer(c.ctx, data, size) != 0) return false;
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

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  Context c;
  spng_ihdr ihdr{};
  if (!Open(c, data, size, &ihdr)) return false;
  info->width = int32_t(ihdr.width);
  info->height = int32_t(ihdr.height);
  info->depth = DepthOf(ihdr);
  return true;
}

// RGBA bytes to ARGB bytes, in place.
void RgbaToArgb(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    uint8_t a = row[3];
    row[3] = row[2];
    row[2] = row[1];
    row[1] = row[0];
    row[0] = a;
  }
}

bool Decode(const uint8_t* data, size_t size, const Target& target) {
  Context c;
  spng_ihdr ihdr{};
  if (!Open(c, data, size, &ihdr)) return false;
  if (int32_t(ihdr.width) != target.width || int32_t(ihdr.height) != target.height) return false;
  size_t rowLength = size_t(target.width) * 4;
  if (target.rowBytes < rowLength) return false;
  bool ok = spng_decode_image(c.ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) == 0;
  int status = 0;
  while (ok) {
    spng_row_info info{};
    status = spng_get_row_info(c.ctx, &info);
    if (status != 0 || info.row_num >= ihdr.height) break;
    // Interlaced pictures come back a pass at a time; each call fills its pixels into the row.
    status = spng_decode_row(c.ctx, target.base + size_t(info.row_num) * target.rowBytes, rowLength);
    if (status != 0) break;
  }
  // The chunks after the image must run to the end chunk: a file cut short after its last row
  // is drawn whole but reported as damaged.
  ok = ok && status == SPNG_EOI && spng_decode_chunks(c.ctx) == 0;
  for (int32_t y = 0; y < target.height; ++y) RgbaToArgb(target.base + size_t(y) * target.rowBytes, target.width);
  return ok;
}

}  // namespace

const Decoder kPngDecoder = {"png", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
