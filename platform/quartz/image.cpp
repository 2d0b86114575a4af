// Data providers, colour spaces and images.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/quartz/internal.h"

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
  if (!data) return nullptr;
  auto* provider = new (std::nothrow) CGDataProvider;
  if (!provider) return nullptr;
  provider->info = info;
  provider->data = data;
  provider->size = size;
  provider->release = releaseData;
  return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  if (provider) ++provider->refs;
  return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
  if (!provider || --provider->refs > 0) return;
  if (provider->release) provider->release(provider->info, provider->data, provider->size);
  delete provider;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new (std::nothrow) CGColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) ++space->refs;
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space && --space->refs == 0) delete space;
}

namespace {

// A 16-bit big-endian word, top bit alpha, as a premultiplied native a8r8g8b8 pixel.
uint32_t Widen555(const UInt8* p) {
  const uint32_t v = (uint32_t(p[0]) << 8) | p[1];
  if (!(v & 0x8000)) return 0;
  auto widen = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
  return 0xFF000000u | (widen((v >> 10) & 31) << 16) | (widen((v >> 5) & 31) << 8) | widen(v & 31);
}

bool ByteOrderFits(CGBitmapInfo order, size_t bitsPerPixel) {
  if (order == kCGBitmapByteOrderDefault) return true;
  return order == (bitsPerPixel == 32 ? kCGBitmapByteOrder32Big : kCGBitmapByteOrder16Big);
}

}  // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
  (void)intent;
  if (!provider || decode) return nullptr;
  const bool wide = bitsPerComponent == 8 && bitsPerPixel == 32;
  if (!wide && !(bitsPerComponent == 5 && bitsPerPixel == 16)) return nullptr;
  if ((bitmapInfo & kCGBitmapAlphaInfoMask) != kCGImageAlphaPremultipliedFirst) return nullptr;
  if (bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) return nullptr;
  if (!ByteOrderFits(bitmapInfo & kCGBitmapByteOrderMask, bitsPerPixel)) return nullptr;
  // pixman addresses pixels and rows with int; converted copies hold 4 bytes a pixel.
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX || bytesPerRow > INT_MAX) return nullptr;
  if (bytesPerRow < width * (bitsPerPixel / 8)) return nullptr;
  if (bytesPerRow > provider->size / height) return nullptr;
  if (size_t(INT_MAX) / (width * 4) < height) return nullptr;

  auto* image = new (std::nothrow) CGImage;
  if (!image) return nullptr;
  image->width = width;
  image->height = height;
  image->interpolate = shouldInterpolate;
  const auto* bytes = static_cast<const UInt8*>(provider->data);
  const int w = int(width), h = int(height);

  if (wide && bytesPerRow % 4 == 0 && reinterpret_cast<std::uintptr_t>(bytes) % alignof(uint32_t) == 0) {
    // Drawn straight from the provider's bytes; pixman only reads a source.
    image->pixels = pixman_image_create_bits(quartz::kBigEndianARGB, w, h,
                                             reinterpret_cast<uint32_t*>(const_cast<UInt8*>(bytes)),
                                             int(bytesPerRow));
  } else {
    // 16-bit words, or 32-bit rows pixman cannot address in place: one native copy, made now.
    image->converted = static_cast<uint32_t*>(std::malloc(width * height * 4));
    if (image->converted) {
      for (int y = 0; y < h; ++y) {
        const UInt8* row = bytes + size_t(y) * bytesPerRow;
        uint32_t* out = image->converted + size_t(y) * width;
        if (wide) {
          std::memcpy(out, row, width * 4);
        } else {
          for (int x = 0; x < w; ++x) out[x] = Widen555(row + x * 2);
        }
      }
      image->pixels = pixman_image_create_bits(wide ? quartz::kBigEndianARGB : PIXMAN_a8r8g8b8, w, h,
                                               image->converted, w * 4);
    }
  }
  if (!image->pixels) {
    std::free(image->converted);
    delete image;
    return nullptr;
  }
  pixman_image_set_filter(image->pixels, shouldInterpolate ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                          nullptr, 0);
  pixman_image_set_repeat(image->pixels, PIXMAN_REPEAT_NONE);
  image->provider = CGDataProviderRetain(provider);
  image->space = CGColorSpaceRetain(space);
  return image;
}

CGImageRef CGImageRetain(CGImageRef image) {
  if (image) ++image->refs;
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (!image || --image->refs > 0) return;
  pixman_image_unref(image->pixels);
  std::free(image->converted);
  CGDataProviderRelease(image->provider);
  CGColorSpaceRelease(image->space);
  delete image;
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? image->space : nullptr; }
