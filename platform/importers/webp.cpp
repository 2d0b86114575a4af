// WebP through libwebp, decoding straight into the target's ARGB rows. Still pictures only.
#include <webp/decode.h>

#include <cstring>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"webp", nullptr};

bool Sniff(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

bool ReadFeatures(const uint8_t* data, size_t size, WebPBitstreamFeatures* features) {
  if (WebPGetFeatures(data, size, features) != VP8_STATUS_OK) return false;
  // An animation needs the demuxer; it is refused rather than shown wrong.
  if (features->has_animation) return false;
  return features->width > 0 && features->height > 0 && features->width <= kMaxDimension &&
         features->height <= kMaxDimension;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  WebPBitstreamFeatures features;
  if (!ReadFeatures(data, size, &features)) return false;
  info->width = features.width;
  info->height = features.height;
  info->depth = features.has_alpha ? 32 : 24;
  return true;
}

bool Decode(const uint8_t* data, size_t size, const Target& target) {
  WebPBitstreamFeatures features;
  if (!ReadFeatures(data, size, &features)) return false;
  if (features.width != target.width || features.height != target.height) return false;
  if (target.rowBytes > size_t(INT32_MAX)) return false;
  size_t span = target.rowBytes * size_t(target.height - 1) + size_t(target.width) * 4;
  return WebPDecodeARGBInto(data, size, target.base, span, int(target.rowBytes)) != nullptr;
}

}  // namespace

const Decoder kWebpDecoder = {"webp", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
