#include <cstring>

#include "platform/importers/decoder.h"

namespace importers {

// Content sniffing tries these in order: formats with strong magic numbers first, so that a
// weak test further down never claims a file that a strong one recognises.
const Decoder* const* AllDecoders() {
  static const Decoder* const kDecoders[] = {
      &kJpegDecoder, &kPngDecoder, &kGifDecoder, &kTiffDecoder, &kWebpDecoder, &kBmpDecoder,
      &kPsdDecoder, &kSgiDecoder, &kQtifDecoder,
      // Weak magic: MacPaint checks its header and stream, pictures only their structure.
      &kMacPaintDecoder, &kPictDecoder,
      nullptr,
  };
  return kDecoders;
}

uint64_t LoadNeeds(const PictureInfo& info) {
  const uint64_t pixel = info.depth > 0 && info.depth <= 16 ? 2 : 4;
  return uint64_t(info.width) * uint64_t(info.height) * pixel + info.workingBytes;
}

const Decoder* FindDecoder(const char* name) {
  if (!name) return nullptr;
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    if (std::strcmp((*d)->name, name) == 0) return *d;
  }
  return nullptr;
}

}  // namespace importers
