// Data providers, colour spaces and images.
#include <climits>
#include <new>

#include "platform/quartz/internal.h"

// The new provider starts with one reference, which belongs to the caller. When this returns null,
// releaseData has not been called, so the caller still has the bytes to dispose of.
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

// The last release hands the bytes back through the callback, with the info, data and size given
// at creation, before the record itself is deleted.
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

// A named order must match the pixel size: 32-bit pixels marked kCGBitmapByteOrder16Big are
// refused, as is either little-endian order.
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
  // Any flag outside the two masks is refused here, kCGBitmapFloatComponents among them.
  if (bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) return nullptr;
  if (!ByteOrderFits(bitmapInfo & kCGBitmapByteOrderMask, bitsPerPixel)) return nullptr;
  // pixman addresses pixels and rows with int, where an image is left to it.
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX || bytesPerRow > INT_MAX) return nullptr;
  // The product cannot overflow, because width was held to INT_MAX / 4 above and a pixel takes at
  // most 4 bytes.
  if (bytesPerRow < width * (bitsPerPixel / 8)) return nullptr;
  // Dividing avoids the overflow that bytesPerRow * height could have, and height is already known
  // not to be zero. With 1000 bytes and 3 rows the limit is 333, so rows of 334 bytes, 1002 in
  // all, are refused.
  if (bytesPerRow > provider->size / height) return nullptr;

  auto* image = new (std::nothrow) CGImage;
  if (!image) return nullptr;
  image->width = width;
  image->height = height;
  image->interpolate = shouldInterpolate;
  // The provider's bytes are the image: it holds nothing more than its buffer, in either layout.
  image->bytes = static_cast<const UInt8*>(provider->data);
  image->bytesPerRow = bytesPerRow;
  image->bytesPerPixel = int(bitsPerPixel / 8);
  // The image points into the provider's bytes, so it holds its own reference; the caller may
  // release the provider as soon as this returns.
  image->provider = CGDataProviderRetain(provider);
  image->space = CGColorSpaceRetain(space);
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (!image || --image->refs > 0) return;
  CGDataProviderRelease(image->provider);
  CGColorSpaceRelease(image->space);
  delete image;
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
// The caller gets no reference of its own and must retain the space to keep it beyond the image's
// life.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? image->space : nullptr; }
