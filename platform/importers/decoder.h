// The interface every picture decoder implements. A decoder reads the file it is given and writes
// the picture a row at a time.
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
  // The decoder comes back to rows it has written (passes, planes, overlapping rasters), so each
  // row it asks for must hold what it wrote there before. False: every row is written whole, once.
  bool revisitsRows = false;
  // Memory the decoder needs beside the picture's rows, when it is on the scale of the picture
  // (a progressive JPEG's coefficients); 0 when it is a few rows at most.
  uint64_t workingBytes = 0;
};

// What loading a picture needs at its peak: its world's buffer (16-bit for depths up to 16) and
// the decoder's working memory. The file is mapped, not read into memory.
uint64_t LoadNeeds(const PictureInfo& info);

struct RowSink {
  uint8_t* (*row)(RowSink* sink, int32_t y) = nullptr;
  bool (*done)(RowSink* sink, int32_t y) = nullptr;
  // For a sink that shrinks the picture: the decoder will give a reduced picture of this size
  // instead (rows then count in it). Called before the first row; false refuses it.
  bool (*reduce)(RowSink* sink, int32_t width, int32_t height) = nullptr;
  // True once the load is to stop; NULL for a sink whose loads are never cancelled.
  bool (*cancelled)(const RowSink* sink) = nullptr;
  // How far, in thousandths, a decoder that reads the whole file before its first row (a
  // progressive JPEG's scans) is through that reading; 1000 once it starts on the rows. NULL for a
  // sink that does not follow it.
  void (*reading)(RowSink* sink, int32_t permille) = nullptr;
  // The least size worth decoding, when the picture is drawn smaller than it is; 0 otherwise.
  int32_t leastWidth = 0;
  int32_t leastHeight = 0;
};

// Where a decoder writes: `width` x `height` pixels, each a big-endian 0xAARRGGBB word (bytes A, R,
// G, B in memory), top row first. Alpha is the file's own (255 where the format has none); colours
// are not premultiplied. A decoder asks for one row at a time: Row(y), writes its `width` pixels,
// then Done(y) before it asks for another. Done is false when the load is cancelled: the decoder
// then stops and returns false. With `base` set, the rows are memory `rowBytes` apart from it, in
// their final form (a decoder may write them in place); otherwise the sink gives each row and puts
// it where it goes (a world of another format, a scaled port), so a decoder never needs the whole
// picture in memory. The sink, when there is one, hears of every row done either way.
struct Target {
  uint8_t* base = nullptr;
  size_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  RowSink* sink = nullptr;

  uint8_t* Row(int32_t y) const { return base ? base + size_t(y) * rowBytes : sink->row(sink, y); }
  bool Done(int32_t y) const { return sink ? sink->done(sink, y) : true; }
  // True once the load is to stop (Done is false then too). A decoder that works long between
  // rows (a progressive scan, a strip, a tile) asks between them, and stops and returns false.
  bool Cancelled() const { return sink && sink->cancelled && sink->cancelled(sink); }
  void Reading(int32_t permille) const {
    if (sink && sink->reading) sink->reading(sink, permille);
  }
};

// The file a decoder reads. Its bytes are mapped (`data`, `size`): our own decoders and the
// libraries' header reads take them there. A library decoding the picture reads through Read, from
// the file's descriptor where there is one, into buffers of its own as it decodes: the file is
// never in memory whole, and one cut short while it is read ends as a shorter file would.
struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;  // -1: the bytes are in memory only
  // Up to `n` bytes from `at` into `into`; fewer at the end (`size`, the size the file had when it
  // was opened) or where the file can no longer be read.
  size_t Read(uint64_t at, void* into, size_t n) const;
};

struct Decoder {
  const char* name;                 // "jpeg", "png", "pict", ...
  const char* const* extensions;    // lower case, no dot, NULL-terminated
  // True when the bytes look like this format (magic numbers; cheap). NULL for a format without a
  // magic number: it is chosen by type code or extension only.
  bool (*sniff)(const uint8_t* data, size_t size);
  // Reads the size and depth without decoding pixels. False for a file it cannot read, for a
  // width or height of 0 or above kMaxDimension (the size the header gives is still filled in),
  // and for a file that plainly holds no pixel data for that size.
  bool (*probe)(const uint8_t* data, size_t size, PictureInfo* info);
  // Decodes the picture into `target`, whose size is the probed one. False when the data is
  // damaged or ends early (what was decoded by then is in the target) or the load is cancelled;
  // a library's warning about data it could read anyway is not a failure. Never allocates for a
  // picture it would refuse in probe, nor more than a few rows of the picture beyond the target.
  bool (*decode)(const Source& file, const Target& target);
};

// Reads `fd` into `into` until `want` bytes or the file's end, retrying interrupted reads; the
// count read (a file that shrinks while it is read is taken as far as it goes).
size_t ReadUpTo(int fd, uint8_t* into, size_t want);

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
