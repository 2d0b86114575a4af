// The interface every picture decoder implements. A decoder works on the whole file in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace importers {

// Largest picture any decoder accepts: a world's bounds are signed 16-bit.
constexpr int32_t kMaxDimension = 32767;

struct PictureInfo {
  int32_t width = 0;
  int32_t height = 0;
  // Bits per pixel by the toolbox convention: 1 to 32 for colour (indexed 1..8, 16, 24, 32 with
  // alpha), 32 + bits for grey (34, 36, 40).
  int16_t depth = 0;
};

// Where a decoder writes: `width` x `height` pixels, each a big-endian 0xAARRGGBB word (bytes A, R,
// G, B in memory), rows `rowBytes` apart, top row first. Alpha is the file's own (255 where the
// format has none); colours are not premultiplied.
struct Target {
  uint8_t* base = nullptr;
  size_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct Decoder {
  const char* name;                 // "jpeg", "png", "pict", ...
  const char* const* extensions;    // lower case, no dot, NULL-terminated
  // True when the bytes look like this format (magic numbers; cheap).
  bool (*sniff)(const uint8_t* data, size_t size);
  // Reads the size and depth without decoding pixels. False for a file it cannot read, and for a
  // width or height of 0 or above kMaxDimension.
  bool (*probe)(const uint8_t* data, size_t size, PictureInfo* info);
  // Decodes the picture into `target`, whose size is the probed one. False on any error; the target
  // may then be partly written. Never allocates for a picture it would refuse in probe.
  bool (*decode)(const uint8_t* data, size_t size, const Target& target);
};

// All decoders, in the order content sniffing tries them; NULL-terminated.
const Decoder* const* AllDecoders();
const Decoder* FindDecoder(const char* name);

// The decoders, each defined in its own file.
extern const Decoder kJpegDecoder;
extern const Decoder kPngDecoder;
extern const Decoder kGifDecoder;
extern const Decoder kTiffDecoder;
extern const Decoder kWebpDecoder;
extern const Decoder kBmpDecoder;
extern const Decoder kPictDecoder;
extern const Decoder kMacPaintDecoder;
extern const Decoder kSgiDecoder;
extern const Decoder kPsdDecoder;
extern const Decoder kQtifDecoder;

}  // namespace importers
