// QuickTime image files: a sequence of atoms (32-bit size, four-character type) of which 'idsc'
// holds the image description and 'idat' the image data, compressed by the codec it names.
#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/packbits.h"
#include "platform/importers/qtif_payload.h"
#include "platform/types/types.h"

namespace importers {
namespace qtif {

// Copies the fields from their fixed byte offsets once both size checks have passed. On failure
// `desc` is left as it was.
bool ParseImageDescription(const uint8_t* data, size_t size, ImageDescription* desc) {
  if (size < kImageDescriptionSize) return false;
  const uint32_t own = ReadBE32(data);
  // The description states its own length: with 100 bytes given, 86 to 100 passes, while 85 or 101
  // fails.
  if (own < kImageDescriptionSize || own > size) return false;
  desc->codec = ReadBE32(data + 4);
  desc->width = ReadBE16(data + 32);
  desc->height = ReadBE16(data + 34);
  desc->dataSize = ReadBE32(data + 44);
  desc->depth = static_cast<int16_t>(ReadBE16(data + 82));
  return true;
}

// Depth matters for raw pixels only, because DecodeRaw steps by 2, 3 or 4 bytes; a compressed
// stream is judged by its own decoder's probe.
bool IsSupportedCodec(uint32_t codec, int16_t depth) {
  switch (codec) {
    case FOUR_CC("jpeg"):
    case FOUR_CC("png "):
      return true;
    case FOUR_CC("raw "):
      return depth == 16 || depth == 24 || depth == 32;
    default:
      return false;
  }
}

namespace {

// Rows may be padded to an even or 4-byte length; the data size tells.
size_t RawStride(const ImageDescription& desc, size_t size) {
  const size_t packed = size_t(desc.width) * (size_t(desc.depth) / 8);
  size_t stride = packed;
  if (desc.height > 0) {
    // Width 5 at 24 bits packs to 15 bytes; 160 bytes over 10 rows give 16 a row, so one byte of
    // padding is assumed.
    const size_t perRow = size / size_t(desc.height);
    // Only 1 to 3 spare bytes a row count as padding. With more, the rows are taken as packed;
    // with too few, the packed stride makes the callers' size checks fail.
    if (perRow > packed && perRow < packed + 4) stride = perRow;
  }
  return stride;
}

// Raw pixels have no decoder of their own and give null here, so callers deal with them first.
const Decoder* PayloadDecoder(uint32_t codec) {
  if (codec == FOUR_CC("jpeg")) return FindDecoder("jpeg");
  if (codec == FOUR_CC("png ")) return FindDecoder("png");
  return nullptr;
}

// Draws the area that description and target share, from the top left. The depth must already have
// passed IsSupportedCodec, since whatever is not 3 or 4 bytes a pixel is read as 16-bit.
bool DecodeRaw(const ImageDescription& desc, const uint8_t* data, size_t size,
               const Target& target) {
  const size_t bpp = size_t(desc.depth) / 8;
  const size_t stride = RawStride(desc, size);
  if (size_t(desc.height) * stride > size) return false;
  const int32_t w = desc.width < target.width ? desc.width : target.width;
  const int32_t h = desc.height < target.height ? desc.height : target.height;
  for (int32_t y = 0; y < h; ++y) {
    // Starting each row from the stride skips both its padding and the columns clipped at the
    // right.
    const uint8_t* src = data + size_t(y) * stride;
    uint8_t* const row = target.Row(y);
    uint8_t* dst = row;
    for (int32_t x = 0; x < w; ++x, dst += 4) {
      if (bpp == 4) {
        PutPixel(dst, src[0], src[1], src[2], src[3]);
        src += 4;
      } else if (bpp == 3) {
        PutPixel(dst, 255, src[0], src[1], src[2]);
        src += 3;
      } else {
        const uint16_t v = ReadBE16(src);
        src += 2;
        // Five bits a channel, top bit ignored. Repeating the high bits at the bottom spreads
        // 0..31 over 0..255: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        const uint8_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        PutPixel(dst, 255, uint8_t(r << 3 | r >> 2), uint8_t(g << 3 | g >> 2),
                 uint8_t(b << 3 | b >> 2));
      }
    }
    if (!target.Done(y)) return false;
  }
  return true;
}

}  // namespace

bool PayloadHolds(const ImageDescription& desc, const uint8_t* data, size_t size, bool* revisitsRows) {
  *revisitsRows = false;
  if (desc.width <= 0 || desc.height <= 0 || !IsSupportedCodec(desc.codec, desc.depth)) return false;
  // Multiplied in 64 bits, and with the stride DecodeRaw will use, so that both reach the same
  // answer.
  if (desc.codec == FOUR_CC("raw "))
    return desc.width > 0 && uint64_t(desc.height) * RawStride(desc, size) <= size;
  const Decoder* decoder = PayloadDecoder(desc.codec);
  PictureInfo info;
  if (!decoder || !decoder->probe(data, size, &info)) return false;
  *revisitsRows = info.revisitsRows;
  // A smaller payload passes because DecodePayload can place it at the top left; a larger one
  // would be refused there.
  return info.width <= desc.width && info.height <= desc.height;
}

// Raw rows are converted here; a compressed payload goes to its own decoder, straight into
// `target` when the sizes match and through a temporary picture when it is smaller.
bool DecodePayload(const ImageDescription& desc, const uint8_t* data, size_t size,
                   const Target& target) {
  if (target.width <= 0 || target.height <= 0) return false;
  if (desc.codec == FOUR_CC("raw ")) {
    if (!IsSupportedCodec(desc.codec, desc.depth)) return false;
    return DecodeRaw(desc, data, size, target);
  }
  const Decoder* decoder = PayloadDecoder(desc.codec);
  if (!decoder) return false;
  PictureInfo info;
  if (!decoder->probe(data, size, &info)) return false;
  if (info.width > target.width || info.height > target.height) return false;
  if (info.width == target.width && info.height == target.height)
    return decoder->decode(Source{data, size, -1}, target);
  // The check against the target above also bounds this allocation.
  std::vector<uint8_t> pixels(size_t(info.width) * info.height * 4);
  Target inner{pixels.data(), size_t(info.width) * 4, info.width, info.height};
  if (!decoder->decode(Source{data, size, -1}, inner)) return false;
  for (int32_t y = 0; y < info.height; ++y) {
    // Copies only the payload's width. The rest of the row, and the rows below the payload, keep
    // what they held.
    std::memcpy(target.Row(y), pixels.data() + size_t(y) * inner.rowBytes, inner.rowBytes);
    if (!target.Done(y)) return false;
  }
  return true;
}

}  // namespace qtif

namespace {

// What one walk over the atoms finds. `image` points into the caller's file bytes and owns
// nothing, so it lasts only as long as they do.
struct QtifLayout {
  qtif::ImageDescription desc;
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
};

// Walks the top-level atoms. An atom whose size is 0, smaller than its own header, or past the
// end of the file makes the file unreadable.
bool ReadLayout(const uint8_t* data, size_t size, QtifLayout* layout) {
  size_t pos = 0;
  bool haveDesc = false;
  bool haveData = false;
  while (pos < size) {
    // One to seven stray bytes after the last atom also make the file unreadable.
    if (size - pos < 8) return false;
    uint64_t atomSize = ReadBE32(data + pos);
    const uint32_t type = ReadBE32(data + pos + 4);
    size_t header = 8;
    if (atomSize == 1) {  // a 64-bit size follows the type
      if (size - pos < 16) return false;
      atomSize = (uint64_t(ReadBE32(data + pos + 8)) << 32) | ReadBE32(data + pos + 12);
      header = 16;
    }
    // The size includes the header, so an accepted atom moves `pos` on by at least 8 and the loop
    // ends. Being no more than what remains, it also fits size_t.
    if (atomSize < header || atomSize > size - pos) return false;
    const uint8_t* body = data + pos + header;
    const size_t bodySize = size_t(atomSize) - header;
    // The first atom of each kind counts, in either order; later ones and unknown types are
    // stepped over.
    if (type == FOUR_CC("idsc") && !haveDesc) {
      if (!qtif::ParseImageDescription(body, bodySize, &layout->desc)) return false;
      haveDesc = true;
    } else if (type == FOUR_CC("idat") && !haveData) {
      layout->image = body;
      layout->imageSize = bodySize;
      haveData = true;
    }
    pos += size_t(atomSize);
  }
  if (!haveDesc || !haveData) return false;
  const qtif::ImageDescription& d = layout->desc;
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxDimension || d.height > kMaxDimension)
    return false;
  return qtif::IsSupportedCodec(d.codec, d.depth);
}

// The atoms tile the file and one of them is an image description: cheap, since only the atom
// headers and the description are read.
bool QtifSniff(const uint8_t* data, size_t size) {
  // An atom cut off by the end of the bytes given fails the walk, so when a caller passes only the
  // start of a file, the extension may have to decide.
  QtifLayout layout;
  return ReadLayout(data, size, &layout);
}

bool QtifProbe(const uint8_t* data, size_t size, PictureInfo* info) {
  QtifLayout layout;
  if (!ReadLayout(data, size, &layout)) return false;
  // Filled in before the payload is checked, so a caller can still learn the declared size when
  // the probe fails.
  info->width = layout.desc.width;
  info->height = layout.desc.height;
  const int16_t d = layout.desc.depth;
  const bool known = d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32 ||
                     (d >= 33 && d <= 40);
  // A depth outside the list, such as 0 or 12, is reported as 24.
  info->depth = known ? d : 24;
  // A payload smaller than the description leaves part of each row as it was.
  info->revisitsRows = true;
  // Needed only for the call: the answer is already true whatever the payload's decoder does.
  bool payloadRevisits = false;
  return layout.imageSize > 0 && qtif::PayloadHolds(layout.desc, layout.image, layout.imageSize, &payloadRevisits);
}

// Walks the atoms again, as nothing is kept from the probe. The target must have exactly the
// description's size, even when the payload is smaller.
bool QtifDecode(const Source& file, const Target& target) {
  const uint8_t* const data = file.data;
  const size_t size = file.size;
  QtifLayout layout;
  if (!ReadLayout(data, size, &layout)) return false;
  if (target.width != layout.desc.width || target.height != layout.desc.height) return false;
  return qtif::DecodePayload(layout.desc, layout.image, layout.imageSize, target);
}

const char* const kQtifExtensions[] = {"qtif", "qti", nullptr};

}  // namespace

const Decoder kQtifDecoder = {"qtif", kQtifExtensions, QtifSniff, QtifProbe, QtifDecode};

}  // namespace importers
