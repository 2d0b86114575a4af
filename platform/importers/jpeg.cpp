// JPEG through TurboJPEG, decoding straight into the target's big-endian ARGB rows.
#include <turbojpeg.h>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"jpg", "jpeg", "jpe", "jfif", nullptr};

bool Sniff(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// TurboJPEG takes the size as unsigned long; the files we read never exceed that.
struct Handle {
  tjhandle tj = tjInitDecompress();
  ~Handle() {
    if (tj) tjDestroy(tj);
  }
};

bool ReadHeader(tjhandle tj, const uint8_t* data, size_t size, int* width, int* height, int* colorspace) {
  int subsampling = 0;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), width, height, &subsampling,
                          colorspace) != 0) {
    return false;
  }
  return *width > 0 && *height > 0 && *width <= kMaxDimension && *height <= kMaxDimension;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  Handle h;
  int width = 0, height = 0, colorspace = 0;
  if (!h.tj || !ReadHeader(h.tj, data, size, &width, &height, &colorspace)) return false;
  info->width = width;
  info->height = height;
  info->depth = colorspace == TJCS_GRAY ? 40 : 24;
  return true;
}

// TurboJPEG gives CMYK as stored; files from the common tools store it inverted (255 = no ink).
void CmykToArgb(const Target& target) {
  for (int32_t y = 0; y < target.height; ++y) {
    uint8_t* p = target.base + size_t(y) * target.rowBytes;
    for (int32_t x = 0; x < target.width; ++x, p += 4) {
      unsigned c = p[0], m = p[1], yel = p[2], k = p[3];
      p[0] = 0xFF;
      p[1] = uint8_t((c * k + 127) / 255);
      p[2] = uint8_t((m * k + 127) / 255);
      p[3] = uint8_t((yel * k + 127) / 255);
    }
  }
}

bool Decode(const uint8_t* data, size_t size, const Target& target) {
  Handle h;
  int width = 0, height = 0, colorspace = 0;
  if (!h.tj || !ReadHeader(h.tj, data, size, &width, &height, &colorspace)) return false;
  if (width != target.width || height != target.height) return false;
  bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  int status = tjDecompress2(h.tj, data, static_cast<unsigned long>(size), target.base, width,
                             int(target.rowBytes), height, cmyk ? TJPF_CMYK : TJPF_ARGB, TJFLAG_LIMITSCANS);
  // A warning (data ending early, say) still leaves a complete, partly grey picture, which is
  // drawn; it is damage all the same and reported as such.
  bool ok = status == 0;
  if (cmyk) CmykToArgb(target);
  return ok;
}

}  // namespace

const Decoder kJpegDecoder = {"jpeg", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
