#include "graphic/graphic.h"

// Draws the one picture 40 units wide with its bottom edge centred on (x, y), keeping its
// proportions. The first call that finds no picture held has one chosen and loaded; from the
// first load that succeeds on, the world, the provider and the image are kept for the life of
// the process.
void drawGraphic(CGContextRef context, float x, float y) {
  static GWorldPtr imageGW = NULL;
  static CGImageRef imageRef = NULL;
  static CGDataProviderRef dataProviderRef = NULL;
  static UInt32 width = 0;
  static UInt32 height = 0;

  if (imageGW == NULL) {
    imageGW = OpenImage();
    if (imageGW != NULL) {
      Rect bounds;
      GetPortBounds(imageGW, &bounds);
      width = UInt32(bounds.right - bounds.left);
      height = UInt32(bounds.bottom - bounds.top);

      PixMapHandle pmh = GetPortPixMap(imageGW);
      size_t bitsPerComponent = size_t((**pmh).cmpSize);
      size_t bitsPerPixel = size_t((**pmh).pixelSize);
      size_t bytesPerRow = size_t(GetPixRowBytes(pmh));
      LockPixels(pmh);
      Ptr baseAddr = GetPixBaseAddr(pmh);

      dataProviderRef = CGDataProviderCreateWithData(NULL, baseAddr, size_t(height) * bytesPerRow, releaseData);
      imageRef = CGImageCreate(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
                               CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedFirst, dataProviderRef,
                               NULL, false, kCGRenderingIntentDefault);
    }
  }
  if (imageGW == NULL || imageRef == NULL) return;

  // Truncating unsigned division: 100 x 33 gives 13, not 13.2.
  UInt32 graphicHeight = (height * 40) / width;
  CGRect rect = CGRectMake(x - 20, y, 40, float(graphicHeight));
  CGContextDrawImage(context, rect, imageRef);
}
