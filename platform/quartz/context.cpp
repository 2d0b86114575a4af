// Contexts over ports, the graphics-state stack, the transformation and the fill colour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/quartz/internal.h"

namespace quartz {

Matrix Concat(const Matrix& m, const Matrix& n) {
  Matrix r;
  r.a = m.a * n.a + m.b * n.c;
  r.b = m.a * n.b + m.b * n.d;
  r.c = m.c * n.a + m.d * n.c;
  r.d = m.c * n.b + m.d * n.d;
  r.tx = m.tx * n.a + m.ty * n.c + n.tx;
  r.ty = m.tx * n.b + m.ty * n.d + n.ty;
  return r;
}

Matrix DeviceMatrix(CGContextRef c) {
  Matrix flip;
  flip.d = -1;
  flip.ty = c->height;
  return Concat(c->state.ctm, flip);
}

void AddColumns(Span& row, int x1, int x2) {
  if (x2 <= x1) return;
  if (row.x2 <= row.x1) {
    row = Span{x1, x2};
    return;
  }
  // What is left of the old gap: the wider of its parts outside [x1, x2).
  int g1 = row.gapX1, g2 = row.gapX2;
  if (g2 > g1 && x1 < g2 && x2 > g1) {
    const int left = std::min(g2, x1) - g1, right = g2 - std::max(g1, x2);
    if (left >= right)
      g2 = g1 + std::max(left, 0);
    else
      g1 = g2 - std::max(right, 0);
  }
  // The columns between the span and new columns that miss it.
  int b1 = 0, b2 = 0;
  if (x2 < row.x1) b1 = x2, b2 = row.x1;
  if (x1 > row.x2) b1 = row.x2, b2 = x1;
  if (b2 - b1 > g2 - g1) g1 = b1, g2 = b2;
  if (g2 - g1 < kMinGap) g1 = g2 = 0;
  row.x1 = std::min(row.x1, x1);
  row.x2 = std::max(row.x2, x2);
  row.gapX1 = g1;
  row.gapX2 = g2;
}

namespace {

void Widen(std::vector<Span>& rows, const Box& box) {
  for (int y = box.y1; y < box.y2; ++y) AddColumns(rows[size_t(y)], box.x1, box.x2);
}

void WidenDirty(CGContextRef c, const Box& box) {
  Widen(c->dirtyRows, box);
  if (c->dirty.Empty()) {
    c->dirty = box;
    return;
  }
  c->dirty.x1 = std::min(c->dirty.x1, box.x1);
  c->dirty.y1 = std::min(c->dirty.y1, box.y1);
  c->dirty.x2 = std::max(c->dirty.x2, box.x2);
  c->dirty.y2 = std::max(c->dirty.y2, box.y2);
}

}  // namespace

void NoteWrite(CGContextRef c) {
  if (!c->notable) return;
  if (c->port->pixelStamp != c->stamp) c->noted = false;
  // The context's target is over these pixels; where they are shown, settling them would end that.
  if (c->shown)
    quickdraw::NewPixelStamp(c->port);
  else
    quickdraw::WritablePixels(c->port);
  c->stamp = c->port->pixelStamp;
}

uint32_t TargetWord(CGContextRef c, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  if (c->shown) return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  const uint8_t bytes[4] = {a, r, g, b};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

void FollowPort(CGContextRef c) {
  if (!c->shown || c->port->pixelStamp == c->stamp) return;
  long shownStride = 0;
  UInt32* shownAt = c->port->shownProc(c->port, &shownStride);
  const PixMap& pm = c->port->pixMap;
  pixman_image_t* target =
      shownAt ? pixman_image_create_bits(PIXMAN_a8r8g8b8, c->width, c->height, shownAt, int(shownStride))
              : pixman_image_create_bits(kBigEndianARGB, c->width, c->height,
                                         reinterpret_cast<uint32_t*>(quickdraw::ReadablePixels(c->port)), pm.rowBytes);
  pixman_image_unref(c->target);
  c->target = target;
  c->shown = shownAt != nullptr;
  c->noted = false;
  // Without a target (pixman could not make one) the rest is not drawn, as if unseen.
  if (!target) c->unseen = true;
}

void MarkDirty(CGContextRef c, const Box& box) {
  if (box.Empty()) return;
  NoteWrite(c);
  WidenDirty(c, box);
  MarkNoted(c, box);
}

void MarkNoted(CGContextRef c, const Box& box) {
  if (c->noted && !box.Empty()) Widen(c->note.other, box);
}

void MarkDirtyRows(CGContextRef c, int top, const Span* rows, int count) {
  bool any = false;
  Box hull{c->width, 0, 0, 0};
  for (int k = 0; k < count; ++k) {
    const Span& s = rows[k];
    if (s.x2 <= s.x1) continue;
    if (!any) {
      NoteWrite(c);
      hull.y1 = top + k;
      any = true;
    }
    hull.y2 = top + k + 1;
    hull.x1 = std::min(hull.x1, s.x1);
    hull.x2 = std::max(hull.x2, s.x2);
    const Box row{s.x1, top + k, s.x2, top + k + 1};
    Widen(c->dirtyRows, row);
    MarkNoted(c, row);
  }
  if (!any) return;
  if (c->dirty.Empty()) {
    c->dirty = hull;
    return;
  }
  c->dirty.x1 = std::min(c->dirty.x1, hull.x1);
  c->dirty.y1 = std::min(c->dirty.y1, hull.y1);
  c->dirty.x2 = std::max(c->dirty.x2, hull.x2);
  c->dirty.y2 = std::max(c->dirty.y2, hull.y2);
}

void MarkStoredRow(CGContextRef c, int y, int x1, int x2) {
  if (x2 <= x1) return;
  NoteWrite(c);
  WidenDirty(c, Box{x1, y, x2, y + 1});
}

// The notes left by the contexts of window ports and worlds, at most a few: one for each port
// drawn in. A worker may draw into a world of its own, so the table is taken under a lock.
std::vector<PaintNote>& Notes() {
  static std::vector<PaintNote> notes;
  return notes;
}
std::mutex gNotesLock;

// A new context takes its port's note, if the port's pixels are as the note left them. Only one
// context holds it: another one made meanwhile on the same port goes without.
void TakeNote(CGContextRef c) {
  c->stamp = c->port->pixelStamp;
  std::lock_guard<std::mutex> hold(gNotesLock);
  std::vector<PaintNote>& notes = Notes();
  for (size_t k = 0; k < notes.size(); ++k) {
    if (notes[k].port != c->port) continue;
    if (notes[k].stamp == c->port->pixelStamp && notes[k].other.size() == size_t(c->height)) {
      c->note = std::move(notes[k]);
      c->noted = true;
    }
    notes.erase(notes.begin() + long(k));
    return;
  }
}

// On release: the context's note stands for the pixels only if nothing else wrote them since it
// last did.
void LeaveNote(CGContextRef c) {
  if (!c->noted || c->port->pixelStamp != c->stamp) return;
  constexpr size_t kMaxNotes = 8;
  std::lock_guard<std::mutex> hold(gNotesLock);
  std::vector<PaintNote>& notes = Notes();
  try {
    if (notes.size() >= kMaxNotes) notes.erase(notes.begin());
    c->note.port = c->port;
    c->note.stamp = c->port->pixelStamp;
    notes.push_back(std::move(c->note));
  } catch (...) {
  }
  c->noted = false;
}

pixman_image_t* SolidSource(CGContextRef c) {
  const GState& s = c->state;
  pixman_color_t color;
  auto premultiplied = [&](float v) { return uint16_t(std::lround(double(v) * s.alpha * 65535.0)); };
  color.red = premultiplied(s.red);
  color.green = premultiplied(s.green);
  color.blue = premultiplied(s.blue);
  color.alpha = uint16_t(std::lround(double(s.alpha) * 65535.0));
  if (c->solid && std::memcmp(&color, &c->solidColor, sizeof color) == 0) return c->solid;
  if (c->solid) pixman_image_unref(c->solid);
  c->solid = pixman_image_create_solid_fill(&color);
  c->solidColor = color;
  return c->solid;
}

}  // namespace quartz

namespace {

using quartz::Box;

bool Is32(const PixMap& pm) { return pm.pixelFormat == k32ARGBPixelFormat && pm.pixelSize == 32; }
bool Is16(const PixMap& pm) { return pm.pixelFormat == k16BE555PixelFormat && pm.pixelSize == 16; }

UInt8* PortRow(CGContextRef c, int y) {
  const PixMap& pm = c->port->pixMap;
  return reinterpret_cast<UInt8*>(pm.baseAddr) + long(y) * pm.rowBytes;
}

UInt8* ScratchRow(CGContextRef c, int y) {
  return reinterpret_cast<UInt8*>(c->scratch) + long(y) * c->scratchStride;
}

// Copies `box` between the port's big-endian words and the scratch's native ones. 32-bit words
// keep their bytes (pixman reads them in memory order); 16-bit words swap on little-endian hosts.
void CopyScratch(CGContextRef c, const Box& box, bool toPort) {
  const bool wide = c->port->pixMap.pixelSize == 32;
  const int bytes = wide ? 4 : 2;
  for (int y = box.y1; y < box.y2; ++y) {
    UInt8* port = PortRow(c, y) + box.x1 * bytes;
    UInt8* scratch = ScratchRow(c, y) + box.x1 * bytes;
    const size_t length = size_t(box.x2 - box.x1) * bytes;
    if (wide || !quartz::kLittleEndianHost) {
      std::memcpy(toPort ? port : scratch, toPort ? scratch : port, length);
      continue;
    }
    const UInt8* from = toPort ? scratch : port;
    UInt8* to = toPort ? port : scratch;
    for (size_t i = 0; i < length; i += 2) {
      UInt8 first = from[i];
      to[i] = from[i + 1];
      to[i + 1] = first;
    }
  }
}

void WriteBack(CGContextRef c) {
  if (c->scratch && !c->dirty.Empty()) CopyScratch(c, c->dirty, true);
}

void Destroy(CGContextRef c) {
  if (c->target) pixman_image_unref(c->target);
  if (c->solid) pixman_image_unref(c->solid);
  std::free(c->scratch);
  delete c;
}

// A context's row buffers, kept on its thread for the next context made there: a window is drawn
// through a new context every frame, and making its rows again (allocated, then cleared) was a
// tenth of the context's cost. Between contexts every span of `dirtyRows` is empty.
struct Rows {
  std::vector<quartz::GState> stack;
  std::vector<quartz::Span> dirtyRows, drawnRows;
  std::vector<uint32_t> filledRow;
};
thread_local Rows tSpareRows;

// Sizes the context's rows for its height, from the spare ones where they are big enough.
void TakeRows(CGContextRef c, int height) {
  Rows& spare = tSpareRows;
  c->stack = std::move(spare.stack);
  c->dirtyRows = std::move(spare.dirtyRows);
  c->drawnRows = std::move(spare.drawnRows);
  c->filledRow = std::move(spare.filledRow);
  spare = Rows{};
  c->stack.clear();
  c->stack.reserve(8);
  c->dirtyRows.resize(size_t(height));
  c->drawnRows.resize(size_t(height));
}

void LeaveRows(CGContextRef c) {
  if (c->dirtyRows.empty()) return;  // an unseen context's: the spare ones are bigger
  if (!c->dirty.Empty()) {
    std::fill(c->dirtyRows.begin() + c->dirty.y1, c->dirtyRows.begin() + c->dirty.y2, quartz::Span{});
    c->dirty = Box{};
  }
  Rows& spare = tSpareRows;
  spare.stack = std::move(c->stack);
  spare.dirtyRows = std::move(c->dirtyRows);
  spare.drawnRows = std::move(c->drawnRows);
  spare.filledRow = std::move(c->filledRow);
}

float Unit(CGFloat v) {
  if (!(v > 0)) return 0;  // NaN too
  return v < 1 ? v : 1;
}

}  // namespace

OSStatus CreateCGContextForPort(CGrafPtr port, CGContextRef* context) {
  if (!context) return paramErr;
  *context = nullptr;
  if (!port) return paramErr;
  const PixMap& pm = port->pixMap;
  const bool wide = Is32(pm);
  if (!wide && !Is16(pm)) return paramErr;
  const int width = std::min(port->portRect.right - port->portRect.left, pm.bounds.right - pm.bounds.left);
  const int height = std::min(port->portRect.bottom - port->portRect.top, pm.bounds.bottom - pm.bounds.top);
  if (!pm.baseAddr || width <= 0 || height <= 0) return paramErr;
  if (pm.rowBytes < quickdraw::MinRowBytes(pm.pixelFormat, width)) return paramErr;

  auto* c = new (std::nothrow) CGContext;
  if (!c) return memFullErr;
  c->port = port;
  c->width = width;
  c->height = height;
  // Nothing is drawn through an unseen context: it needs no target and no rows, and it leaves the
  // port's note where it is, for the first context drawn when the window is seen again.
  c->unseen = port->seenProc && !port->seenProc(port);
  if (c->unseen) {
    *context = c;
    return noErr;
  }
  try {
    TakeRows(c, height);
  } catch (...) {
    delete c;
    return memFullErr;
  }

  const bool inPlace =
      wide && pm.rowBytes % 4 == 0 && reinterpret_cast<std::uintptr_t>(pm.baseAddr) % alignof(uint32_t) == 0;
  // A window the screen shows whole is drawn there: its store is not written, nor converted to
  // the screen on each flush.
  long shownStride = 0;
  UInt32* shownAt = inPlace && port->shownProc ? port->shownProc(port, &shownStride) : nullptr;
  if (!shownAt) quickdraw::ReadablePixels(port);  // read as they are drawn over
  pixman_format_code_t format = wide ? quartz::kBigEndianARGB : PIXMAN_a1r5g5b5;
  uint32_t* bits;
  int stride;
  if (shownAt) {
    bits = shownAt;
    stride = int(shownStride);
    format = PIXMAN_a8r8g8b8;
    c->shown = true;
  } else if (inPlace) {
    bits = reinterpret_cast<uint32_t*>(pm.baseAddr);
    stride = pm.rowBytes;
  } else {
    stride = (width * (wide ? 4 : 2) + 3) & ~3;
    c->scratch = static_cast<uint32_t*>(std::malloc(size_t(stride) * size_t(height)));
    if (!c->scratch) {
      Destroy(c);
      return memFullErr;
    }
    c->scratchStride = stride;
    bits = c->scratch;
    CopyScratch(c, Box{0, 0, width, height}, false);
  }
  c->target = pixman_image_create_bits(format, width, height, bits, stride);
  if (!c->target) {
    Destroy(c);
    return memFullErr;
  }
  // A world's note holds as a window's does: its pixels are written outside the toolbox only
  // after GetPixBaseAddr hands them out, which moves the stamp on.
  c->notable = inPlace && (port->window != nullptr || port->isWorld);
  if (c->notable) quartz::TakeNote(c);
  *context = c;
  return noErr;
}

void CGContextRelease(CGContextRef c) {
  if (!c) return;
  WriteBack(c);
  if (c->notable) quartz::LeaveNote(c);
  LeaveRows(c);
  Destroy(c);
}

void CGContextFlush(CGContextRef c) {
  if (!c || c->dirty.Empty()) return;
  WriteBack(c);
  const Box dirty = c->dirty;
  c->dirty = Box{};
  // Runs of drawn rows go to the port's owner as rectangles: the rows between the figures of a
  // frame are left out, and a run is cut where its rows' columns part by more than a little, so
  // that two figures side by side do not send the space between them.
  constexpr int kSlack = 32;
  // Each band goes with its rows' own spans, so that the owner looks only at what was drawn; the
  // rows are cleared once their band is sent.
  auto send = [c](const Box& band) {
    Rect r;
    SetRect(&r, short(band.x1), short(band.y1), short(band.x2), short(band.y2));
    quartz::Span* rows = c->dirtyRows.data() + band.y1;
    if (c->port->flushProc) c->port->flushProc(c->port, r, rows);
    std::fill(rows, rows + (band.y2 - band.y1), quartz::Span{});
  };
  Box band;
  for (int y = dirty.y1; y < dirty.y2; ++y) {
    const quartz::Span row = c->dirtyRows[size_t(y)];
    if (row.x2 <= row.x1) {
      if (!band.Empty()) send(band);
      band = Box{};
      continue;
    }
    if (!band.Empty()) {
      const Box joined{std::min(band.x1, row.x1), band.y1, std::max(band.x2, row.x2), y + 1};
      const int width = joined.x2 - joined.x1;
      if (width - (row.x2 - row.x1) <= kSlack && width - (band.x2 - band.x1) <= kSlack) {
        band = joined;
        continue;
      }
      send(band);
    }
    band = Box{row.x1, y, row.x2, y + 1};
  }
  if (!band.Empty()) send(band);
}

void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  if (c->lostSaves == 0) {
    try {
      c->stack.push_back(c->state);
      return;
    } catch (...) {
    }
  }
  ++c->lostSaves;
}

void CGContextRestoreGState(CGContextRef c) {
  if (!c) return;
  if (c->lostSaves > 0) {
    --c->lostSaves;
    return;
  }
  if (c->stack.empty()) return;
  c->state = c->stack.back();
  c->stack.pop_back();
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (!c) return;
  quartz::Matrix m;
  m.tx = tx;
  m.ty = ty;
  c->state.ctm = quartz::Concat(m, c->state.ctm);
}

void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
  if (!c) return;
  const double cosine = std::cos(double(angle)), sine = std::sin(double(angle));
  quartz::Matrix m;
  m.a = cosine;
  m.b = sine;
  m.c = -sine;
  m.d = cosine;
  c->state.ctm = quartz::Concat(m, c->state.ctm);
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (!c) return;
  quartz::Matrix m;
  m.a = sx;
  m.d = sy;
  c->state.ctm = quartz::Concat(m, c->state.ctm);
}

CGAffineTransform CGContextGetCTM(CGContextRef c) {
  if (!c) return CGAffineTransform{1, 0, 0, 1, 0, 0};
  const quartz::Matrix& m = c->state.ctm;
  return CGAffineTransform{CGFloat(m.a), CGFloat(m.b), CGFloat(m.c), CGFloat(m.d), CGFloat(m.tx), CGFloat(m.ty)};
}

void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CGContextSetRGBFillColor(c, gray, gray, gray, alpha);
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (!c) return;
  c->state.red = Unit(red);
  c->state.green = Unit(green);
  c->state.blue = Unit(blue);
  c->state.alpha = Unit(alpha);
}
