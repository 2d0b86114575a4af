// WebP through libwebp, decoding straight into the target's ARGB rows. Still pictures only.
#include <webp/decode.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"webp", nullptr};

// Read and appended at a time: a lossy stream decodes as far as the bytes go, and a megabyte of it
// can be a third of a large picture, so blocks are small enough that a cancel is heard soon.
constexpr size_t kBlock = size_t(64) << 10;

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

// Feeds `decoder` the file until it has the picture; after each block, `rowsSoFar()` says how
// many rows are finished and each new one goes to `putRow(y)` (which is false once the load is
// cancelled: the feeding stops).
//
// A lossy stream is read from the file and appended, a block at a time: the decoder keeps what it
// has not yet used. A lossless one is not: its decoder keeps every byte from the stream's start
// (a suspended decode takes up again from a checkpoint), so appending would copy the whole stream
// into the decoder's own memory, grown and copied again as it goes: in 64 KiB blocks that is
// quadratic, and even in doubling blocks a 24 MP picture took 1.45 times as long as from the
// mapping, with the stream held twice at the last growth. It is given the mapped bytes
// where they are instead, a megabyte more each time, and the pages read are let go as rows are
// done; a megabyte at a time keeps the re-decoding from each checkpoint small beside the block.
template <typename RowsSoFar, typename PutRow>
bool Feed(WebPIDecoder* decoder, const Source& file, bool lossless, int32_t height, RowsSoFar rowsSoFar,
          PutRow putRow) {
  std::unique_ptr<uint8_t[]> block;
  if (!lossless) {
    block.reset(new (std::nothrow) uint8_t[kBlock]);
    if (!block) return false;
  }
  const size_t step = lossless ? size_t(1) << 20 : kBlock;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  int32_t reported = 0;
  for (uint64_t at = 0; at < file.size && status == VP8_STATUS_SUSPENDED;) {
    if (lossless) {
      const size_t n = file.size - at < step ? size_t(file.size - at) : step;
      status = WebPIUpdate(decoder, file.data, size_t(at + n));
      at += n;
    } else {
      const size_t n = file.Read(at, block.get(), kBlock);
      if (n == 0) break;  // cut shorter while it was read
      status = WebPIAppend(decoder, block.get(), n);
      at += n;
    }
    for (const int32_t lastY = rowsSoFar(); reported < lastY && reported < height; ++reported) {
      if (!putRow(reported)) return false;
    }
  }
  // Mapped bytes cut off while they were read read as zeros, which may still decode: the file must
  // still reach its end for the picture to count as whole.
  uint8_t last = 0;
  if (lossless && file.fd >= 0 && file.Read(file.size - 1, &last, 1) != 1) return false;
  return status == VP8_STATUS_OK && reported == height;
}

// Rows that are memory apart: decoded in place.
bool DecodeInPlace(const Source& file, const Target& target, bool lossless) {
  if (target.rowBytes > size_t(INT32_MAX)) return false;
  const size_t span = target.rowBytes * size_t(target.height - 1) + size_t(target.width) * 4;
  WebPIDecoder* decoder = WebPINewRGB(MODE_ARGB, target.base, span, int(target.rowBytes));
  if (!decoder) return false;
  const bool ok = Feed(
      decoder, file, lossless, target.height,
      [decoder] {
        int lastY = 0;
        return WebPIDecGetRGB(decoder, &lastY, nullptr, nullptr, nullptr) ? int32_t(lastY) : int32_t(0);
      },
      [&target](int32_t y) { return target.Done(y); });
  WebPIDelete(decoder);
  return ok;
}

bool Decode(const Source& file, const Target& target) {
  WebPBitstreamFeatures features;
  if (!ReadFeatures(file.data, file.size, &features)) return false;
  if (features.width != target.width || features.height != target.height) return false;
  const bool lossless = features.format == 2;
  if (target.base) return DecodeInPlace(file, target, lossless);
  // Elsewhere (another format, a scaled port): into the decoder's own picture, then a row at a
  // time as they are done; drawn much smaller than it is, the library's own scaled decode at the
  // size drawn.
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
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) return false;
  const size_t rowLength = size_t(width) * 4;
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  // Each row is copied out once the decoder has finished it, so the target hears of it then.
  const bool ok = Feed(
      decoder, file, lossless, height,
      [&] {
        int lastY = 0, w = 0, h = 0, rowStride = 0;
        pixels = WebPIDecGetRGB(decoder, &lastY, &w, &h, &rowStride);
        stride = size_t(rowStride);
        return pixels && w == width && h == height ? int32_t(lastY) : int32_t(0);
      },
      [&](int32_t y) {
        std::memcpy(target.Row(y), pixels + size_t(y) * stride, rowLength);
        return target.Done(y);
      });
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&config.output);
  return ok;
}

}  // namespace

const Decoder kWebpDecoder = {"webp", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
