// GIF through giflib, read through its input function: the first frame, placed on the logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"gif", nullptr};

bool Sniff(const uint8_t* data, size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// giflib asks for a few bytes at a time (a data block is at most 255): they come from a buffer
// refilled from the file, a read a block of it.
struct Reader {
  const Source* file = nullptr;
  uint64_t at = 0;  // the file's next byte to buffer
  size_t next = 0, end = 0;
  GifByteType buffer[16 * 1024];
  uint64_t Position() const { return at - (end - next); }
};

int ReadBytes(GifFileType* gif, GifByteType* into, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  int got = 0;
  while (got < length) {
    if (r->next == r->end) {
      r->end = r->file->Read(r->at, r->buffer, sizeof r->buffer);
      r->at += r->end;
      r->next = 0;
      if (r->end == 0) break;
    }
    const size_t n = std::min(size_t(length - got), r->end - r->next);
    std::memcpy(into + got, r->buffer + r->next, n);
    r->next += n;
    got += int(n);
  }
  return got;
}

struct File {
  Source whole;
  std::unique_ptr<Reader> reader;
  GifFileType* gif = nullptr;
  explicit File(const Source& file) : whole(file), reader(new (std::nothrow) Reader) {
    int error = 0;
    if (!reader) return;
    reader->file = &whole;
    gif = DGifOpen(reader.get(), ReadBytes, &error);
  }
  ~File() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

bool ScreenSize(const GifFileType* gif) {
  return gif->SWidth > 0 && gif->SHeight > 0 && gif->SWidth <= kMaxDimension && gif->SHeight <= kMaxDimension;
}

// Reads up to the first frame's descriptor, noting the transparent index of a control extension
// on the way. False when the file ends or has no frame.
bool FindFrame(File& f, int* transparent) {
  *transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(f.gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;  // no frame at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(f.gif, &code, &block) == GIF_ERROR) return false;
      while (block) {
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
          GraphicsControlBlock gcb{};
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) *transparent = gcb.TransparentColor;
          code = 0;  // only the first block of it
        }
        if (DGifGetExtensionNext(f.gif, &block) == GIF_ERROR) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(f.gif) == GIF_ERROR) return false;
    const GifImageDesc& frame = f.gif->Image;
    // A frame may reach past the screen (it is clipped), but not past the 16-bit bounds.
    return frame.Width > 0 && frame.Height > 0 && frame.Width <= kMaxDimension && frame.Height <= kMaxDimension;
  }
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  File f(Source{data, size, -1});
  if (!f.gif) return false;
  info->width = f.gif->SWidth;
  info->height = f.gif->SHeight;
  info->depth = int16_t(f.gif->SColorMap ? f.gif->SColorMap->BitsPerPixel : 8);
  if (!ScreenSize(f.gif)) return false;
  // A file without a frame, or one that ends at the frame's descriptor, holds no pixels. The code
  // size byte and one data block follow the descriptor in any frame that has some.
  int transparent = 0;
  if (!FindFrame(f, &transparent)) return false;
  return size - f.reader->Position() >= 3;
}

inline void PutColour(uint8_t* p, const ColorMapObject* map, int index, int transparent) {
  uint8_t alpha = index == transparent ? 0 : 0xFF;
  if (map && index < map->ColorCount) {
    const GifColorType& c = map->Colors[index];
    p[0] = alpha;
    p[1] = c.Red;
    p[2] = c.Green;
    p[3] = c.Blue;
  } else {
    // No colour for this index: grey by the index, as good as any.
    p[0] = alpha;
    p[1] = p[2] = p[3] = uint8_t(index);
  }
}

// Where the frame does not reach, the screen is transparent.
bool ClearRow(const Target& target, int32_t y) {
  std::memset(target.Row(y), 0, size_t(target.width) * 4);
  return target.Done(y);
}

bool Decode(const Source& file, const Target& target) {
  File f(file);
  if (!f.gif || !ScreenSize(f.gif)) return false;
  if (f.gif->SWidth != target.width || f.gif->SHeight != target.height) return false;
  int transparent = NO_TRANSPARENT_COLOR;
  if (!FindFrame(f, &transparent)) return false;

  const GifImageDesc& frame = f.gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : f.gif->SColorMap;
  std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(frame.Width)]);
  if (!line) return false;

  // Rows above and below the frame, then the frame's own in the order they are stored: each row
  // of the screen is written once.
  const int32_t frameTop = frame.Top < target.height ? frame.Top : target.height;
  const int32_t frameBottom = int32_t(frame.Top) + frame.Height < target.height ? frame.Top + frame.Height : target.height;
  for (int32_t y = 0; y < frameTop; ++y) {
    if (!ClearRow(target, y)) return false;
  }
  for (int32_t y = frameBottom; y < target.height; ++y) {
    if (!ClearRow(target, y)) return false;
  }
  // Interlaced frames store rows in four passes.
  static const int kStart[4] = {0, 4, 2, 1};
  static const int kStep[4] = {8, 8, 4, 2};
  int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(f.gif, line.get(), frame.Width) == GIF_ERROR) return false;
      long y = long(frame.Top) + row;
      if (y < 0 || y >= target.height) continue;
      uint8_t* out = target.Row(int32_t(y));
      std::memset(out, 0, size_t(target.width) * 4);
      for (int x = 0; x < frame.Width; ++x) {
        long sx = long(frame.Left) + x;
        if (sx >= target.width) break;
        PutColour(out + sx * 4, map, line[size_t(x)], transparent);
      }
      if (!target.Done(int32_t(y))) return false;
    }
  }
  return true;
}

}  // namespace

const Decoder kGifDecoder = {"gif", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
