// Layered editor documents: only the merged composite at the end of the file is read. The colour
// mode data, image resources and layer sections in front of it are skipped by their lengths.
#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/packbits.h"

namespace importers {
namespace {

enum Mode : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kDuotone = 8 };

struct PsdLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;      // 1, 8 or 16 per sample
  uint16_t mode = 0;
  uint16_t compression = 0;
  const uint8_t* palette = nullptr;  // 768 bytes for indexed: all reds, all greens, all blues
  size_t imageData = 0;              // offset of the first byte after the compression word
  uint16_t colourChannels = 0;       // channels that carry colour (1 or 3)
  bool alpha = false;
};

bool PsdSniff(const uint8_t* data, size_t size) {
  return size >= 6 && std::memcmp(data, "8BPS", 4) == 0 && ReadBE16(data + 4) == 1;
}

size_t RowBytes(const PsdLayout& l) {
  return l.bits == 1 ? (size_t(l.width) + 7) / 8 : size_t(l.width) * (l.bits / 8);
}

bool ReadLayout(const uint8_t* data, size_t size, PsdLayout* l) {
  if (!PsdSniff(data, size)) return false;
  ByteReader r{data, size};
  r.Skip(4 + 2 + 6);
  l->channels = r.U16();
  l->height = r.U32();
  l->width = r.U32();
  l->bits = r.U16();
  l->mode = r.U16();
  if (!r.ok) return false;
  if (l->width == 0 || l->height == 0 || l->width > uint32_t(kMaxDimension) ||
      l->height > uint32_t(kMaxDimension) || l->channels == 0 || l->channels > 56)
    return false;
  switch (l->mode) {
    case kBitmap:
      if (l->bits != 1) return false;
      l->colourChannels = 1;
      break;
    case kIndexed:
      if (l->bits != 8) return false;
      l->colourChannels = 1;
      break;
    case kGrey:
    case kDuotone:
      if (l->bits != 8 && l->bits != 16) return false;
      l->colourChannels = 1;
      break;
    case kRgb:
      if ((l->bits != 8 && l->bits != 16) || l->channels < 3) return false;
      l->colourChannels = 3;
      break;
    default:
      return false;  // CMYK, Lab and multichannel are not read
  }
  // The first channel past the colour ones is the merged transparency.
  l->alpha = (l->mode == kGrey || l->mode == kRgb) && l->channels > l->colourChannels;

  const uint32_t modeLength = r.U32();
  const size_t modeData = r.pos;
  if (!r.Skip(modeLength)) return false;
  if (l->mode == kIndexed) {
    if (modeLength < 768) return false;
    l->palette = data + modeData;
  }
  const uint32_t resourceLength = r.U32();
  if (!r.Skip(resourceLength)) return false;
  const uint32_t layerLength = r.U32();
  if (!r.Skip(layerLength)) return false;
  l->compression = r.U16();
  if (!r.ok || l->compression > 1) return false;  // zip-compressed composites are not read
  l->imageData = r.pos;
  const uint64_t rows = uint64_t(l->height) * l->channels;
  if (l->compression == 0) {
    if (rows * RowBytes(*l) > size - l->imageData) return false;
  } else {
    // The row counts, and the rows of the channels drawn packed as tightly as PackBits can: a
    // header cannot claim a picture its data could never hold.
    const uint64_t used = l->colourChannels + (l->alpha ? 1 : 0);
    const uint64_t least = rows * 2 + uint64_t(l->height) * used * LeastPackedSize(RowBytes(*l), 1);
    if (least > size - l->imageData) return false;
  }
  return true;
}

int16_t DepthFor(const PsdLayout& l) {
  switch (l.mode) {
    case kBitmap: return 1;
    case kIndexed: return 8;
    case kRgb: return l.alpha ? 32 : 24;
    default: return l.alpha ? 32 : 40;  // grey with alpha reads as colour with alpha
  }
}

bool PsdProbe(const uint8_t* data, size_t size, PictureInfo* info) {
  PsdLayout l;
  const bool read = ReadLayout(data, size, &l);
  // Given even when refused for its size, so that the refusal can say how large it is.
  info->width = l.width > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(l.width);
  info->height = l.height > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(l.height);
  if (!read) return false;
  info->width = int32_t(l.width);
  info->height = int32_t(l.height);
  info->depth = DepthFor(l);
  info->revisitsRows = true;  // channel planes, one after another
  return true;
}

// Gives each channel row in turn: planes are stored channel after channel, rows top to bottom.
struct RowSource {
  const uint8_t* data;
  size_t size;
  const PsdLayout& l;
  size_t rowBytes;
  size_t packedAt;  // RLE: where the next channel row's packed bytes start

  bool Read(uint32_t channel, uint32_t row, uint8_t* out) {
    if (l.compression == 0) {
      std::memcpy(out, data + l.imageData + (size_t(channel) * l.height + row) * rowBytes,
                  rowBytes);
      return true;
    }
    const size_t index = size_t(channel) * l.height + row;
    const size_t count = ReadBE16(data + l.imageData + index * 2);
    if (packedAt > size || count > size - packedAt) return false;
    size_t consumed = 0;
    // A run past the end of the row is clipped; a row that ends short is damage.
    UnpackResult result = UnpackBits(data + packedAt, count, out, rowBytes, 1, &consumed);
    if (result == UnpackResult::kShort) return false;
    packedAt += count;
    return true;
  }
};

bool PsdDecode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  PsdLayout l;
  if (!ReadLayout(data, size, &l)) return false;
  if (target.width != int32_t(l.width) || target.height != int32_t(l.height))
    return false;
  const size_t rowBytes = RowBytes(l);
  const uint32_t used = l.colourChannels + (l.alpha ? 1 : 0);
  RowSource src{data, size, l, rowBytes, l.imageData + size_t(l.height) * l.channels * 2};
  std::vector<uint8_t> row(rowBytes);
  // Channel by channel, since RLE rows follow one another in that order.
  for (uint32_t c = 0; c < used; ++c) {
    for (uint32_t y = 0; y < l.height; ++y) {
      if (!src.Read(c, y, row.data())) return false;
      uint8_t* dst = target.Row(int32_t(y));
      for (uint32_t x = 0; x < l.width; ++x, dst += 4) {
        uint8_t v;
        if (l.bits == 1) {
          v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;  // set bits are black
        } else if (l.bits == 16) {
          v = Scale16To8(ReadBE16(row.data() + 2 * x));
        } else {
          v = row[x];
        }
        if (l.mode == kIndexed) {
          PutPixel(dst, 255, l.palette[v], l.palette[256 + v], l.palette[512 + v]);
        } else if (c == l.colourChannels) {
          dst[0] = v;
        } else if (l.colourChannels == 1) {
          PutPixel(dst, 255, v, v, v);  // alpha, if any, comes with a later channel
        } else {
          if (c == 0) dst[0] = 255;
          dst[1 + c] = v;
        }
      }
      if (!target.Done(int32_t(y))) return false;
    }
  }
  return true;
}

const char* const kPsdExtensions[] = {"psd", nullptr};

}  // namespace

const Decoder kPsdDecoder = {"psd", kPsdExtensions, PsdSniff, PsdProbe, PsdDecode};

}  // namespace importers
