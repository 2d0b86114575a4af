// Where GraphicsImportDraw's decoders put their rows: in place, or through a one-row sink that
// converts to 16 bits or samples into a scaled or clipped port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/importers/component.h"
#include "platform/importers/decoder.h"
#include "platform/importers/file_reading.h"

namespace importers {

struct DrawSink {
  RowSink sink;  // first, so that the decoder's RowSink* is this record
  enum Kind { kInPlace, kIdentity16, kSampled } kind = kInPlace;
  uint8_t* portBase = nullptr;
  size_t portRowBytes = 0;
  int32_t portWidth = 0;
  int16_t pixelSize = 32;
  bool keep = false;                // the decoder reads back what it wrote
  std::vector<uint8_t> row;         // one 32-bit row of the picture
  std::vector<int32_t> columns;     // sampled: each port column's picture column, or -1
  std::vector<int32_t> firstRow;    // sampled: the port rows [firstRow[y], endRow[y]) show picture row y
  std::vector<int32_t> endRow;
  // Sampled, for a decoder that reads back what it wrote: the shown pixels of each shown picture
  // row as they were last written, a port row's worth each (keptSlot[y], or -1 when row y is not
  // shown). What is never shown need not be kept, so the picture is never held at its own size.
  std::vector<uint8_t> kept;
  std::vector<int32_t> keptSlot;
  int32_t portHeight = 0;
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;  // sampled: picture to port
  // The file being decoded, when mapped: its pages read so far are let go every `dropEvery` rows.
  const MappedFile* file = nullptr;
  int32_t dropEvery = 0;
  int32_t sinceDrop = 0;
  std::atomic<int32_t>* rowsDone = nullptr;
  std::atomic<int32_t>* readPermille = nullptr;  // what the decoder last said of its reading
  const std::atomic<bool>* cancel = nullptr;
};

// Set when the process is ending: every decode, the chooser's preview thread's too, stops at its
// next row, so the exit waits on none of them.
extern std::atomic<bool> gEnding;

// The sampled sink's maps for a picture of `width` x `height` (the picture's own size, or a reduced
// decode of it, whose pixels are then that much larger).
void MapSampled(DrawSink* d, int32_t width, int32_t height, double reducedX, double reducedY);

bool SinkReduce(RowSink* s, int32_t width, int32_t height);
uint8_t* SinkRow(RowSink* s, int32_t y);
bool SinkDone(RowSink* s, int32_t y);
bool SinkCancelled(const RowSink* s);
void SinkReading(RowSink* s, int32_t permille);

}  // namespace importers
