/*
 * Turns pixels in memory into PNG files through libspng. The screen and port paths each repack
 * their source into tightly packed byte rows, RGB for the screen and RGBA for ports, and pass
 * those to WritePng, which does the encoding. Port pixels are assembled byte by byte, so the
 * result does not depend on the host's byte order.
 */
#include "platform/host/capture/png.h"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace capture {

bool WritePng(const std::string& path, const uint8_t* rows, int width, int height, int channels) {
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  bool ok = ctx != nullptr;
  if (ok) {
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    size_t size = size_t(width) * size_t(height) * size_t(channels);
    // The chain stops at the first call that fails. SPNG_FMT_PNG means the rows are already in the
    // file's own layout, so `size` has to match the header exactly: 2 × 2 RGB is 12 bytes.
    ok = spng_set_png_file(ctx, file) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
         spng_encode_image(ctx, rows, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
  }
  // The close comes first so that it happens even after a failed encode; an error in flushing the
  // last bytes also makes the result false.
  return std::fclose(file) == 0 && ok;
}

bool WriteScreenPng(const std::string& path, const uint32_t* pixels, int width, int height, int stride) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride));
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      *out++ = uint8_t(p >> 16);
      *out++ = uint8_t(p >> 8);
      *out++ = uint8_t(p);
    }
  }
  return WritePng(path, rgb.data(), width, height, 3);
}

uint32_t PixelArgb(const PortPixels& pixels, int x, int y) {
  const auto* row = static_cast<const uint8_t*>(pixels.base) + long(y) * pixels.rowBytes;
  if (pixels.depth == 32) {
    const uint8_t* p = row + size_t(x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  const uint32_t v = uint32_t(row[size_t(x) * 2]) << 8 | row[size_t(x) * 2 + 1];
  // Repeating the top bits below reaches the full range: 31 becomes 248 | 7 = 255, and 16 becomes
  // 128 | 4 = 132.
  auto widen = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
  // The top bit becomes full or zero alpha: 0xFC00 gives 0xFFFF0000, opaque red.
  return ((v & 0x8000) ? 0xFF000000u : 0) | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
}

std::vector<uint8_t> PortRgba(const PortPixels& pixels) {
  std::vector<uint8_t> rgba(size_t(pixels.width) * size_t(pixels.height) * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t p = PixelArgb(pixels, x, y);
      *out++ = uint8_t(p >> 16);
      *out++ = uint8_t(p >> 8);
      *out++ = uint8_t(p);
      *out++ = uint8_t(p >> 24);
    }
  }
  return rgba;
}

bool WritePortPng(const std::string& path, const PortPixels& pixels) {
  // PixelArgb reads every depth other than 32 as 16-bit, so other depths are turned away here.
  if (!pixels.base || (pixels.depth != 32 && pixels.depth != 16)) return false;
  std::vector<uint8_t> rgba = PortRgba(pixels);
  return WritePng(path, rgba.data(), pixels.width, pixels.height, 4);
}

}  // namespace capture
