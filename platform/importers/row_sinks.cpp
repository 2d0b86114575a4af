/*
 * Carries a decoder's 32-bit rows to the port, converting them to 16 bits or sampling them to
 * scale. SinkRow lends the sink's single row buffer, the decoder fills it, and SinkDone writes it
 * out, counts it and says whether to go on, so only one row can be in hand at a time. A sampled
 * sink needs its maps from MapSampled before the first row. For decoders that return to earlier
 * rows, SinkRow first puts back what was written.
 */
#include "platform/importers/row_sinks.h"

#include <cmath>
#include <cstring>

namespace importers {

std::atomic<bool> gEnding{false};

namespace {

// Null when no one wants a turn; otherwise run at each SinkCancelled, and so after each finished
// row.
BusyTurnProc gBusyTurn = nullptr;

// For each destination index in [0, count), the source index it samples (nearest neighbour), or
// -1 outside the picture.
std::vector<int32_t> SampleMap(int32_t count, int32_t sourceCount, double s, double o) {
  std::vector<int32_t> map(size_t(count), -1);
  for (int32_t d = 0; d < count; ++d) {
    // Samples at the middle of the port pixel: at scale 0.5 and offset 0, indexes 0 and 1 take
    // sources 1 and 3; at scale 2, indexes 0 to 3 take 0, 0, 1, 1. Flooring keeps a slightly
    // negative position at -1 instead of 0.
    double source = std::floor((d + 0.5 - o) / s);
    if (source >= 0 && source < sourceCount) map[size_t(d)] = int32_t(source);
  }
  return map;
}

// One row of 32-bit pixels into a port row: through `columns` (each port column's picture column,
// or -1), 32-bit as it is, 16-bit with each channel's top 5 bits and the top bit clear.
void PutRow(const uint8_t* in, const int32_t* columns, int32_t portWidth, int16_t pixelSize, uint8_t* out) {
  for (int32_t x = 0; x < portWidth; ++x) {
    const int32_t sx = columns ? columns[x] : x;
    // Port pixels outside the picture are left untouched.
    if (sx < 0) continue;
    const uint8_t* p = in + size_t(sx) * 4;
    if (pixelSize == 32) {
      std::memcpy(out + size_t(x) * 4, p, 4);
    } else {
      // Red 255, green 132 and blue 8 give 31, 16 and 1, packed as 0x7E01 and stored high byte
      // first. Alpha is dropped.
      unsigned v = ((p[1] >> 3) << 10) | ((p[2] >> 3) << 5) | (p[3] >> 3);
      out[size_t(x) * 2] = uint8_t(v >> 8);
      out[size_t(x) * 2 + 1] = uint8_t(v);
    }
  }
}

// A 16-bit port row back to 32-bit pixels, for a decoder that comes back to its rows: each channel
// widened so that narrowing it again gives the same 5 bits.
void GetRow16(const uint8_t* in, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, in += 2, out += 4) {
    const unsigned v = (unsigned(in[0]) << 8) | in[1];
    const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    out[0] = 0xFF;
    out[1] = uint8_t(r << 3 | r >> 2);
    out[2] = uint8_t(g << 3 | g >> 2);
    out[3] = uint8_t(b << 3 | b >> 2);
  }
}

}  // namespace

// Turns the port-to-picture row map around, so that a finished picture row knows which port rows
// show it. With port rows showing 0, 0, 1, 1, row 0 gets [0, 2) and row 1 gets [2, 4). An `endRow`
// of 0 marks a row not shown.
void MapSampled(DrawSink* d, int32_t width, int32_t height, double reducedX, double reducedY) {
  d->row.assign(size_t(width) * 4, 0);
  d->columns = SampleMap(d->portWidth, width, d->scaleX * reducedX, d->offsetX);
  const std::vector<int32_t> rows = SampleMap(d->portHeight, height, d->scaleY * reducedY, d->offsetY);
  d->firstRow.assign(size_t(height), 0);
  d->endRow.assign(size_t(height), 0);
  for (int32_t p = 0; p < d->portHeight; ++p) {
    const int32_t y = rows[size_t(p)];
    if (y < 0) continue;
    if (d->endRow[size_t(y)] == 0) d->firstRow[size_t(y)] = p;
    d->endRow[size_t(y)] = p + 1;
  }
  if (!d->keep) return;
  d->keptSlot.assign(size_t(height), -1);
  // Each shown row takes up at least one port row, so there are never more slots than port rows.
  int32_t slots = 0;
  for (int32_t y = 0; y < height; ++y)
    if (d->endRow[size_t(y)] > 0) d->keptSlot[size_t(y)] = slots++;
  // Zero, as a picture's rows are before the decoder first writes them.
  d->kept.assign(size_t(slots) * size_t(d->portWidth) * 4, 0);
}

bool SinkReduce(RowSink* s, int32_t width, int32_t height) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->kind != DrawSink::kSampled || width <= 0 || height <= 0) return false;
  // The full size is read back from the present maps, so they must exist and must not be reduced
  // already. A width of 4000 decoded at 1000 gives a factor of 4, which turns a scale of 0.1 into
  // 0.4.
  const double fullWidth = double(d->row.size() / 4), fullHeight = double(d->firstRow.size());
  MapSampled(d, width, height, fullWidth / width, fullHeight / height);
  return true;
}

uint8_t* SinkRow(RowSink* s, int32_t y) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  // The port itself is the store here, so channels come back with 5 bits and alpha as 255.
  if (d->kind == DrawSink::kIdentity16 && d->keep)
    GetRow16(d->portBase + size_t(y) * d->portRowBytes, int32_t(d->row.size() / 4), d->row.data());
  // Only the shown columns are put back; the others hold whatever the buffer last had, which never
  // reaches the port.
  if (d->kind == DrawSink::kSampled && d->keep && d->keptSlot[size_t(y)] >= 0) {
    const uint8_t* kept = d->kept.data() + size_t(d->keptSlot[size_t(y)]) * size_t(d->portWidth) * 4;
    for (int32_t x = 0; x < d->portWidth; ++x)
      if (d->columns[size_t(x)] >= 0) std::memcpy(d->row.data() + size_t(d->columns[size_t(x)]) * 4, kept + size_t(x) * 4, 4);
  }
  return d->row.data();
}

void SetBusyTurnProc(BusyTurnProc proc) { gBusyTurn = proc; }

bool SinkCancelled(const RowSink* s) {
  auto* d = reinterpret_cast<const DrawSink*>(s);
  // Runs before the flags are read, so a cancel set during the turn counts at once.
  if (gBusyTurn) gBusyTurn();
  return (d->cancel && d->cancel->load(std::memory_order_relaxed)) || gEnding.load(std::memory_order_relaxed);
}

void SinkReading(RowSink* s, int32_t permille) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->readPermille) d->readPermille->store(permille, std::memory_order_relaxed);
}

bool SinkDone(RowSink* s, int32_t y) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->kind == DrawSink::kIdentity16) {
    PutRow(d->row.data(), nullptr, int32_t(d->row.size() / 4), 16, d->portBase + size_t(y) * d->portRowBytes);
  } else if (d->kind == DrawSink::kSampled) {
    // Saved by port column, the same layout SinkRow reads back.
    if (d->keep && d->keptSlot[size_t(y)] >= 0) {
      uint8_t* kept = d->kept.data() + size_t(d->keptSlot[size_t(y)]) * size_t(d->portWidth) * 4;
      for (int32_t x = 0; x < d->portWidth; ++x)
        if (d->columns[size_t(x)] >= 0) std::memcpy(kept + size_t(x) * 4, d->row.data() + size_t(d->columns[size_t(x)]) * 4, 4);
    }
    for (int32_t p = d->firstRow[size_t(y)]; p < d->endRow[size_t(y)]; ++p)
      PutRow(d->row.data(), d->columns.data(), d->portWidth, d->pixelSize, d->portBase + size_t(p) * d->portRowBytes);
  }
  // Counts finished rows, not positions, so it works in whatever order the decoder delivers them.
  if (d->file && ++d->sinceDrop >= d->dropEvery) {
    d->file->DropResident();
    d->sinceDrop = 0;
  }
  // A row finished twice counts twice, so the total can pass the picture's height.
  if (d->rowsDone) d->rowsDone->fetch_add(1, std::memory_order_relaxed);
  return !SinkCancelled(s);
}

}  // namespace importers
