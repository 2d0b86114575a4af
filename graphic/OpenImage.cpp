#include <cstddef>
#include <cstring>

#include "graphic/graphic.h"
#include "graphic/keying.h"

namespace {

// The file types the chooser offers, in this order.
const OSType kImageTypes[14] = {'qtif', 'SGI ', '8BPS', 'GIF ', 'GIFf', 'JPEG', 'JPG ',
                                'PICT', 'PNTG', 'grip', 'BMPp', 'TIFF', 'TEXT', kUnknownType};

}  // namespace

// Asks for a picture, decodes it at its natural size into an offscreen world over a buffer of
// its own and keys it. Every way out goes through `bail`, which gives back what the load made and
// the picture does not keep: all of it when the load failed, only the world and its buffer kept
// when it succeeded.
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
  GWorldPtr result = NULL;
  MatrixRecord matrix;
  PixMapHandle hPixMap;
  OSErr err;
  ComponentResult status;

  // 8 bytes of header and 14 codes fill the 64-byte handle exactly.
  hTypeList = reinterpret_cast<NavTypeListHandle>(NewHandleClear(64));
  if (hTypeList == NULL) goto bail;
  HLock(reinterpret_cast<Handle>(hTypeList));
  (*hTypeList)->componentSignature = 0;
  (*hTypeList)->reserved = 0;
  (*hTypeList)->osTypeCount = 14;
  std::memcpy(reinterpret_cast<char*>(*hTypeList) + offsetof(NavTypeList, osType), kImageTypes, sizeof(kImageTypes));

  // The reply is disposed of whatever came of the chooser.
  err = NavChooseFile(NULL, &replyNav, NULL, NULL, NULL, NULL, hTypeList, NULL);
  if (err == noErr && replyNav.validRecord) {
    err = AEGetNthPtr(&replyNav.selection, 1, typeFSS, &theKeyword, &actualType, &fsspecImage,
                      sizeof(fsspecImage), &actualSize);
  }
  NavDisposeReply(&replyNav);
  if (err != noErr || !replyNav.validRecord || actualSize != Size(sizeof(fsspecImage))) goto bail;

  // Statuses are kept at their full width: a failure whose low 16 bits are 0 is still a failure.
  status = GetGraphicsImporterForFile(&fsspecImage, &giComp);
  if (status == noErr) status = GraphicsImportGetNaturalBounds(giComp, &rectImage);
  if (status == noErr) status = GraphicsImportGetImageDescription(giComp, &hImageDesc);
  if (status != noErr) goto bail;

  // Up to 16 bits the picture goes into the 16-bit format; above it (grey 33 to 40 too), 32-bit.
  imageWidth = rectImage.right - rectImage.left;
  imageHeight = rectImage.bottom - rectImage.top;
  imageDepth = (**hImageDesc).depth;
  if (imageDepth <= 16) {
    imageDepth = 16;
  } else {
    imageDepth = 32;
  }
  // The drawing divides by the width, and a world's bounds are positive 16-bit values.
  if (imageWidth <= 0 || imageHeight <= 0 || imageWidth > 32767 || imageHeight > 32767) goto bail;

  // Rows follow one another with no gap; the buffer's size is taken in 64 bits.
  textureWidth = imageWidth;
  textureHeight = imageHeight;
  SetRect(&rectImage, 0, 0, short(textureWidth), short(textureHeight));
  rowStride = long(textureWidth) * imageDepth / 8;
  pImageBuffer = NewPtrClear(Size(SInt64(rowStride) * SInt64(textureHeight)));
  if (pImageBuffer == NULL) goto bail;

  // The world is judged by what it gives, not by the status.
  QTNewGWorldFromPtr(&pGWorld, imageDepth == 32 ? k32ARGBPixelFormat : k16BE555PixelFormat, &rectImage, NULL,
                     NULL, 0, pImageBuffer, rowStride);
  if (pGWorld == NULL) goto bail;

  // The natural size onto the offscreen's size, about the origin: with equal sizes, the identity.
  SetIdentityMatrix(&matrix);
  ScaleMatrix(&matrix, X2Fix(float(textureWidth) / float(imageWidth)), X2Fix(float(textureHeight) / float(imageHeight)),
              X2Fix(0.0), X2Fix(0.0));
  status = GraphicsImportSetMatrix(giComp, &matrix);
  if (status == noErr) status = GraphicsImportSetGWorld(giComp, pGWorld, NULL);
  if (status == noErr) status = GraphicsImportSetQuality(giComp, codecLosslessQuality);
  if (status != noErr) goto bail;

  hPixMap = GetGWorldPixMap(pGWorld);
  if (hPixMap == NULL || !LockPixels(hPixMap)) goto bail;
  // The decode's status is not looked at: a file damaged part-way through shows what decoded,
  // and the rest of the buffer stays as NewPtrClear gave it.
  GraphicsImportDraw(giComp);

  // Every pixel once; rows are contiguous.
  if (imageDepth == 32) {
    keyPixels32(GetPixBaseAddr(hPixMap), size_t(textureWidth) * size_t(textureHeight));
  } else {
    keyPixels16(GetPixBaseAddr(hPixMap), size_t(textureWidth) * size_t(textureHeight));
  }

  // The world and its locked pixels are the picture's.
  result = pGWorld;
  pGWorld = NULL;
  pImageBuffer = NULL;

bail:
  if (pGWorld) DisposeGWorld(pGWorld);
  if (pImageBuffer) DisposePtr(pImageBuffer);
  if (hImageDesc) DisposeHandle(reinterpret_cast<Handle>(hImageDesc));
  if (giComp) CloseComponent(giComp);
  if (hTypeList) DisposeHandle(reinterpret_cast<Handle>(hTypeList));
  return result;
}
