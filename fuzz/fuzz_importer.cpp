// Any bytes as a picture file through the importer entry: bounds, description, and a draw into
// an offscreen world of the natural size, 32-bit or 16-bit.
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
  ComponentInstance gi = nullptr;
  if (importers::NewImporterForData(data, size, nullptr, &gi) != noErr || !gi) return 0;
  Rect bounds;
  ImageDescriptionHandle desc = nullptr;
  if (GraphicsImportGetNaturalBounds(gi, &bounds) == 0 &&
      GraphicsImportGetImageDescription(gi, &desc) == 0 && desc) {
    const int depth = (**desc).depth;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    const long width = bounds.right - bounds.left;
    const long height = bounds.bottom - bounds.top;
    // The program itself draws at the natural size; here a megapixel at most, so that each run
    // costs the parse rather than the clearing of a fresh world.
    if (width > 0 && height > 0 && width * height <= (long(1) << 20)) {
      const bool deep = depth > 16;
      const long rowBytes = width * (deep ? 4 : 2);
      std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height));
      Rect r;
      SetRect(&r, 0, 0, short(width), short(height));
      GWorldPtr world = nullptr;
      QTNewGWorldFromPtr(&world, deep ? k32ARGBPixelFormat : k16BE555PixelFormat, &r, nullptr,
                         nullptr, 0, pixels.data(), rowBytes);
      if (world) {
        if (GraphicsImportSetGWorld(gi, world, nullptr) == 0) GraphicsImportDraw(gi);
        DisposeGWorld(world);
      }
    }
  }
  CloseComponent(gi);
  return 0;
}
