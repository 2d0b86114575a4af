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
  const bool ok = ReadFeatures(data, size, &features);
  info->width = features.width;
  info->height = features.height;
  if (!ok) return false;
  info->width = features.width;
  info->height = features.height;
  info->depth = features.has_alpha ? 32 : 24;
  return true;
}

// Rows that are memory apart: decoded in place, the data fed a block at a time so that the rows
// finished so far are reported (and a cancelled load stops) as it goes.
bool DecodeInPlace(const uint8_t* data, size_t size, const Target& target, bool lossless) {
  if (target.rowBytes > size_t(INT32_MAX)) return false;
  const size_t span = target.rowBytes * size_t(target.height - 1) + size_t(target.width) * 4;
  WebPIDecoder* decoder = WebPINewRGB(MODE_ARGB, target.base, span, int(target.rowBytes));
  if (!decoder) return false;
  // A lossless stream that suspends mid-block takes up again from the start of its last rows: a
  // megabyte at a time keeps that re-reading small beside the block, and a block still decodes
  // in some milliseconds, so a cancel is heard soon. A lossy stream takes up where it stopped,
  // and a megabyte of it can be a third of a large picture: smaller blocks.
  const size_t kBlock = lossless ? size_t(1) << 20 : size_t(64) << 10;
  int32_t reported = 0;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  bool cancelled = false;
  for (size_t at = 0; at < size && status == VP8_STATUS_SUSPENDED && !cancelled;) {
    const size_t n = size - at < kBlock ? size - at : kBlock;
    // The bytes are all in memory: the decoder reads them where they are. Appended, they were
    // copied into its own buffer, grown and copied again at every block.
    status = WebPIUpdate(decoder, data, at + n);
    at += n;
    int lastY = 0;
    if (WebPIDecGetRGB(decoder, &lastY, nullptr, nullptr, nullptr)) {
      for (; reported < lastY && reported < target.height; ++reported) {
        if (!target.Done(reported)) {
          cancelled = true;
          break;
        }
      }
    }
  }
  WebPIDelete(decoder);
  return !cancelled && status == VP8_STATUS_OK && reported == target.height;
}

bool Decode(const uint8_t* data, size_t size, const Target& target) {
  WebPBitstreamFeatures features;
  if (!ReadFeatures(data, size, &features)) return false;
  if (features.width != target.width || features.height != target.height) return false;
  if (target.base) return DecodeInPlace(data, size, target, features.format == 2);
  // Elsewhere (another format, a scaled port): the whole picture, then a row at a time; drawn much
  // smaller than it is, the library's own scaled decode at the size drawn.
  int width = target.width, height = target.height;
  RowSink* sink = target.sink;
  if (sink && sink->reduce && sink->leastWidth > 0 && sink->leastHeight > 0 &&
      sink->leastWidth < target.width && sink->leastHeight < target.height &&
      sink->reduce(sink, sink->leastWidth, sink->leastHeight)) {
    width = sink->leastWidth;
    height = sink->leastHeight;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.output.colorspace = MODE_ARGB;
  if (width != target.width || height != target.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  if (WebPDecode(data, size, &config) != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    return false;
  }
  const uint8_t* pixels = config.output.u.RGBA.rgba;
  const size_t stride = size_t(config.output.u.RGBA.stride);
  bool ok = config.output.width == width && config.output.height == height;
  const size_t rowLength = size_t(width) * 4;
  for (int32_t y = 0; ok && y < height; ++y) {
    std::memcpy(target.Row(y), pixels + size_t(y) * stride, rowLength);
    ok = target.Done(y);
  }
  WebPFreeDecBuffer(&config.output);
  return ok;
}

}  // namespace

const Decoder kWebpDecoder = {"webp", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
