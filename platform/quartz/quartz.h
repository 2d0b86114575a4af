// The 2-D drawing layer: contexts over ports, the graphics-state stack, transformations, fills,
// data providers and images, drawn with pixman.
//
// User space has its origin at the port's bottom-left corner, y up, one unit one pixel.
#pragma once

#include "platform/quickdraw/quickdraw.h"

typedef float CGFloat;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
// A negative width or height is allowed in CGContextFillRect, which turns it round: x 30 with
// width -10 covers 20 to 30.
struct CGRect {
  CGPoint origin;
  CGSize size;
};
// Single precision, unlike quartz::Matrix, in which the layer holds its own transformation as
// doubles.
struct CGAffineTransform {
  CGFloat a, b, c, d, tx, ty;
};

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}

typedef struct CGContext* CGContextRef;
// Images, providers and colour spaces carry reference counts that start at one, so each create or
// retain needs its own release. CGContext has no such count.
typedef struct CGImage* CGImageRef;
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGColorSpace* CGColorSpaceRef;

// Runs on whichever thread drops the provider's last reference, and data must stay valid until
// then.
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

typedef UInt32 CGBitmapInfo;
typedef UInt32 CGImageAlphaInfo;
// CGImageCreate takes kCGImageAlphaPremultipliedFirst alone and returns null for the other values.
enum : CGImageAlphaInfo {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
};
// Layout flags beside the alpha information. The default byte order is big-endian, as the
// toolbox's pixels are.
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
constexpr CGBitmapInfo kCGBitmapFloatComponents = 1 << 8;
// The byte order is a number in bits 12 to 14, not a set of separate flags. 16Big is 3 << 12, the
// same bits as 16Little and 32Little together, so mask the field and compare it whole; testing
// single bits would confuse them.
constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;
typedef SInt32 CGColorRenderingIntent;
enum : CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

OSStatus CreateCGContextForPort(CGrafPtr port, CGContextRef* context);
void CGContextRelease(CGContextRef c);
void CGContextFlush(CGContextRef c);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
CGAffineTransform CGContextGetCTM(CGContextRef c);
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha);
void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
// Sides that land on whole pixels with no rotation or skew are filled as a box; other shapes get
// antialiased edges. An empty or NaN size, or a fill alpha of zero, draws nothing.
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);

// Returns null for a layout it does not take, or if the provider holds fewer than height full rows
// of bytesPerRow, padding of the last row included. The pixels are not copied, so they must not
// change while the image exists.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
