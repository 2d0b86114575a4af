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
    ok = spng_set_png_file(ctx, file) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
         spng_encode_image(ctx, rows, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
  }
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

std::vector<uint8_t> PortRgba(GrafPtr port) {
  int width = port->portRect.right - port->portRect.left;
  int height = port->portRect.bottom - port->portRect.top;
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = quickdraw::ReadPixelARGB(port, x, y);
      *out++ = uint8_t(p >> 16);
      *out++ = uint8_t(p >> 8);
      *out++ = uint8_t(p);
      *out++ = uint8_t(p >> 24);
    }
  }
  return rgba;
}

bool WritePortPng(const std::string& path, GrafPtr port) {
  if (!port) return false;
  int width = port->portRect.right - port->portRect.left;
  int height = port->portRect.bottom - port->portRect.top;
  std::vector<uint8_t> rgba = PortRgba(port);
  return WritePng(path, rgba.data(), width, height, 4);
}

}  // namespace capture
