#include <cstddef>
#include <cstring>

#include "graphic/graphic.h"
#include "graphic/keying.h"

namespace {

// The file types the chooser offers, in this order.
const OSType kImageTypes[14] = {'qtif', 'SGI ', '8BPS', 'GIF ', 'GIFf', 'JPEG', 'JPG ',
                                'PICT', 'PNTG', 'grip', 'BMPp', 'TIFF', 'TEXT', kUnknownType};

// Everything a load made that the picture does not keep. The buffer and the world are released
// only when the load failed.
void releaseLoad(NavTypeListHandle hTypeList, GraphicsImportComponent giComp, ImageDescriptionHandle hImageDesc,
                 GWorldPtr pGWorld, Ptr pImageBuffer) {
  if (pGWorld) DisposeGWorld(pGWorld);
  if (pImageBuffer) DisposePtr(pImageBuffer);
  if (hImageDesc) DisposeHandle(reinterpret_cast<Handle>(hImageDesc));
  if (giComp) CloseComponent(giComp);
  if (hTypeList) DisposeHandle(reinterpret_cast<Handle>(hTypeList));
}

}  // namespace

GWorldPtr OpenImage() {
  NavTypeListHandle hTypeList = NULL;
  NavReplyRecord replyNav;
  FSSpec fsspecImage;
  AEKeyword theKeyword;
  DescType actualType;
  Size actualSize = 0;
  GraphicsImportComponent giComp = NULL;
  Rect rectImage;
  ImageDescriptionHandle hImageDesc = NULL;
  SInt32 imageWidth, imageHeight, imageDepth;
  SInt32 textureWidth, textureHeight;
  long rowStride;
  Ptr pImageBuffer = NULL;
  GWorldPtr pGWorld = NULL;
  MatrixRecord matrix;
  PixMapHandle hPixMap;
  OSErr err;

  // 1. The type list: 8 bytes of header and 14 codes fill the 64-byte handle exactly.
  hTypeList = reinterpret_cast<NavTypeListHandle>(NewHandleClear(64));
  if (hTypeList == NULL) return NULL;
  HLock(reinterpret_cast<Handle>(hTypeList));
  (*hTypeList)->componentSignature = 0;
  (*hTypeList)->reserved = 0;
  (*hTypeList)->osTypeCount = 14;
  std::memcpy(reinterpret_cast<char*>(*hTypeList) + offsetof(NavTypeList, osType), kImageTypes, sizeof(kImageTypes));

  // 2-4. The chooser; its reply is disposed whatever came of it.
  err = NavChooseFile(NULL, &replyNav, NULL, NULL, NULL, NULL, hTypeList, NULL);
  if (err == noErr && replyNav.validRecord) {
    err = AEGetNthPtr(&replyNav.selection, 1, typeFSS, &theKeyword, &actualType, &fsspecImage,
                      sizeof(fsspecImage), &actualSize);
  }
  NavDisposeReply(&replyNav);
  if (err != noErr || !replyNav.validRecord || actualSize != Size(sizeof(fsspecImage))) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 5-7. The importer, the picture's size and its description.
  err = GetGraphicsImporterForFile(&fsspecImage, &giComp);
  if (err == noErr) err = OSErr(GraphicsImportGetNaturalBounds(giComp, &rectImage));
  if (err == noErr) err = OSErr(GraphicsImportGetImageDescription(giComp, &hImageDesc));
  if (err != noErr) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 8-9. Size and depth: up to 16 bits the 16-bit format, above it (grey 33 to 40 too) 32-bit.
  imageWidth = rectImage.right - rectImage.left;
  imageHeight = rectImage.bottom - rectImage.top;
  imageDepth = (**hImageDesc).depth;
  if (imageDepth <= 16) {
    imageDepth = 16;
  } else {
    imageDepth = 32;
  }
  // The drawing divides by the width, and a world's bounds are positive 16-bit values.
  if (imageWidth <= 0 || imageHeight <= 0 || imageWidth > 32767 || imageHeight > 32767) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 10-11. The offscreen's size and its buffer; the product is taken in 64 bits.
  textureWidth = imageWidth;
  textureHeight = imageHeight;
  SetRect(&rectImage, 0, 0, short(textureWidth), short(textureHeight));
  rowStride = long(textureWidth) * imageDepth / 8;
  pImageBuffer = NewPtrClear(Size(SInt64(rowStride) * SInt64(textureHeight)));
  if (pImageBuffer == NULL) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 12. The offscreen world over the buffer; judged by the world it gives.
  QTNewGWorldFromPtr(&pGWorld, imageDepth == 32 ? k32ARGBPixelFormat : k16BE555PixelFormat, &rectImage, NULL,
                     NULL, 0, pImageBuffer, rowStride);
  if (pGWorld == NULL) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 13-14. Natural size onto the offscreen's size, about the origin; with equal sizes, identity.
  SetIdentityMatrix(&matrix);
  ScaleMatrix(&matrix, X2Fix(float(textureWidth) / float(imageWidth)), X2Fix(float(textureHeight) / float(imageHeight)),
              X2Fix(0.0), X2Fix(0.0));
  err = OSErr(GraphicsImportSetMatrix(giComp, &matrix));
  if (err == noErr) err = OSErr(GraphicsImportSetGWorld(giComp, pGWorld, NULL));
  if (err == noErr) err = OSErr(GraphicsImportSetQuality(giComp, codecLosslessQuality));
  if (err != noErr) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 15-16. Lock the pixels and decode. A file found damaged part-way through ends the load as one
  // that cannot be opened does: a picture with a missing part is not shown as if it were whole.
  hPixMap = GetGWorldPixMap(pGWorld);
  if (hPixMap == NULL || !LockPixels(hPixMap)) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }
  err = OSErr(GraphicsImportDraw(giComp));
  if (err != noErr) {
    releaseLoad(hTypeList, giComp, hImageDesc, pGWorld, pImageBuffer);
    return NULL;
  }

  // 17. The keying pass over every pixel; rows are contiguous.
  if (imageDepth == 32) {
    keyPixels32(GetPixBaseAddr(hPixMap), size_t(textureWidth) * size_t(textureHeight));
  } else {
    keyPixels16(GetPixBaseAddr(hPixMap), size_t(textureWidth) * size_t(textureHeight));
  }

  // 18. The world and its locked pixels are the picture's; the rest is not needed again.
  releaseLoad(hTypeList, giComp, hImageDesc, NULL, NULL);
  return pGWorld;
}
