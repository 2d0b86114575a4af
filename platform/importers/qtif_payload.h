// The image description that QuickTime-style containers put in front of compressed image data,
// and the payload codecs we read. Shared by the image-file decoder and the picture decoder's
// compressed-QuickTime opcode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/importers/decoder.h"

namespace importers::qtif {

// Fixed part of an image description, in bytes.
constexpr size_t kImageDescriptionSize = 86;

struct ImageDescription {
  uint32_t codec = 0;     // 'jpeg', 'png ', 'raw '
  int32_t width = 0;
  int32_t height = 0;
  int16_t depth = 0;
  uint32_t dataSize = 0;
};

// Reads the fixed part; false when it is short or its own size field is too small or overruns.
bool ParseImageDescription(const uint8_t* data, size_t size, ImageDescription* desc);

// True for codecs DecodePayload can read.
bool IsSupportedCodec(uint32_t codec, int16_t depth);

// True when `size` bytes can hold the payload the description declares: raw rows all there, a
// compressed stream whose own header reads and is no larger than the description. Checked before
// anything is allocated for the description's size, which the file alone declares.
bool PayloadHolds(const ImageDescription& desc, const uint8_t* data, size_t size, bool* revisitsRows);

// Decodes the payload into `target` (the description's size). A payload whose own size differs is
// drawn at the top left, clipped; one larger than the target is refused.
bool DecodePayload(const ImageDescription& desc, const uint8_t* data, size_t size,
                   const Target& target);

}  // namespace importers::qtif
