// Any bytes as a picture file through the importer entry, drawn through a scaling matrix into a
// port of another size: the decode-then-sample path that a draw at the natural size never takes.
// The first four bytes choose the scales and the port; the rest is the file.
#include <vector>

#include "platform/importers/importers.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/quickdraw.h"

// The draw decodes where it is called, as on any thread but the program's: a worker and the
// program's wait around each run would cost ten times the decode.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  importers::SetBusyWaitProc(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t* file = data + 4;
  const size_t fileSize = size - 4;
  ComponentInstance gi = nullptr;
  if (importers::NewImporterForData(file, fileSize, nullptr, &gi) != noErr || !gi) return 0;
  Rect bounds;
  if (GraphicsImportGetNaturalBounds(gi, &bounds) == 0) {
    const long width = bounds.right - bounds.left;
    const long height = bounds.bottom - bounds.top;
    // A decoder that comes back to its rows is decoded whole before it is sampled: a megapixel
    // at most, as in the unscaled target.
    if (width > 0 && height > 0 && width * height <= (long(1) << 20)) {
      // Scales from 1/8 to 8 in steps of 1/8; the port from 1 to 256 pixels a side.
      const Fixed sx = Fixed((data[0] % 64) + 1) << 13;
      const Fixed sy = Fixed((data[1] % 64) + 1) << 13;
      const short portWidth = short(data[2] + 1), portHeight = short(data[3] + 1);
      MatrixRecord matrix;
      SetIdentityMatrix(&matrix);
      ScaleMatrix(&matrix, sx, sy, 0, 0);
      const bool deep = (data[0] & 0x80) == 0;
      const long rowBytes = long(portWidth) * (deep ? 4 : 2);
      std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(portHeight));
      Rect r;
      SetRect(&r, 0, 0, portWidth, portHeight);
      GWorldPtr world = nullptr;
      QTNewGWorldFromPtr(&world, deep ? k32ARGBPixelFormat : k16BE555PixelFormat, &r, nullptr, nullptr, 0,
                         pixels.data(), rowBytes);
      if (world) {
        if (GraphicsImportSetMatrix(gi, &matrix) == 0 && GraphicsImportSetGWorld(gi, world, nullptr) == 0)
          GraphicsImportDraw(gi);
        DisposeGWorld(world);
      }
    }
  }
  CloseComponent(gi);
  return 0;
}
