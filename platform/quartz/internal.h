// What the drawing layer's objects hold. Shared by the files of platform/quartz and their tests.
#pragma once

#include <pixman.h>

#include <bit>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/quartz/quartz.h"
#include "platform/quickdraw/port_formats.h"

namespace quartz {

using quickdraw::kLittleEndianHost;

// A big-endian 0xAARRGGBB word in memory, as pixman names it on this host.
constexpr pixman_format_code_t kBigEndianARGB = quickdraw::kPortPixman;

// A 2-D affine map in double precision: x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// m × n in the row-vector convention: the result applies m first, then n.
Matrix Concat(const Matrix& m, const Matrix& n);

struct GState {
  Matrix ctm;
  float red = 0, green = 0, blue = 0, alpha = 1;  // straight colour, each clamped to [0, 1]
};

// Where a picture's pixels that draw anything lie, at most: columns [x1, x2) of rows [y1, y2),
// with x + y in [sum1, sum2] and x − y in [difference1, difference2], an octagon round what a
// keyed picture shows. Nothing draws where x2 <= x1. `corners`: the octagon leaves enough of its
// box out to be worth looking at.
struct Extent {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int sum1 = 0, sum2 = 0, difference1 = 0, difference2 = 0;
  bool corners = false;
};

// Fractional bits of a sample's position in the nearest sampler's fixed point.
constexpr int kSampleFraction = 40;

// Which tiles of kTile × kTile pixels of a picture hold a pixel that draws anything: a keyed
// picture is mostly transparent, and a sample that lands where nothing draws need not be read.
// A bit a tile, row by row; and the extent of what draws, outside which no sample is even taken.
constexpr int kTileShift = 4;
struct TileMask {
  std::vector<uint8_t> bits;
  size_t perRow = 0;
  Extent extent;
};

// Pixel rectangle in the port's top-left coordinates, half-open.
struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

// The columns of one row drawn since the last flush; none when x2 <= x1.
using Span = PortSpan;

// What a context knows of its port's pixels besides what it drew: all of them are the stored word
// `value` except in the spans of `other`, row by row. Kept for window ports from one context to
// the next (and for worlds), so that a frame's background fill need only go over what the last
// frame drew on it.
struct PaintNote {
  GrafPtr port = nullptr;
  UInt64 stamp = 0;  // the port's pixel stamp when the note was left
  uint32_t value = 0;
  std::vector<Span> other;
};

}  // namespace quartz

struct CGContext {
  GrafPtr port = nullptr;
  int width = 0;
  int height = 0;
  pixman_image_t* target = nullptr;  // over the port's bytes, or over `scratch`
  // Ports pixman cannot address in place (16-bit BE555, odd strides or alignment) are drawn in a
  // native copy that is written back on flush and release.
  uint32_t* scratch = nullptr;
  int scratchStride = 0;  // bytes
  quartz::GState state;
  std::vector<quartz::GState> stack;
  unsigned lostSaves = 0;  // saves that could not be stored; their restores do nothing
  quartz::Box dirty;       // drawn since the last flush
  // The same, row by row: a flush sends each band of drawn rows on its own, so the rows of a
  // frame where nothing was drawn cost nothing further down.
  std::vector<quartz::Span> dirtyRows;
  std::vector<quartz::Span> drawnRows;  // an image's drawn columns, row by row, before they are marked
  std::vector<uint32_t> filledRow;  // a row of the last opaque fill's pixel, to compare with
  // A window's port while the host shows nothing: fills and images draw nothing, so the port's
  // pixels and its paint note stay as the last frame seen left them, and a flush sends nothing.
  bool unseen = false;
  // Drawing onto the screen where the port's window is shown (native 0xAARRGGBB words), not into
  // the port's own pixels.
  bool shown = false;
  bool notable = false;  // a window's port or a world, drawn in place: a paint note is kept for it
  bool noted = false;    // `note` holds
  quartz::PaintNote note;
  // The port's pixel stamp as of this context's last write (or its making): another value means
  // something else wrote the pixels since, and the note no longer holds.
  UInt64 stamp = 0;
  pixman_image_t* solid = nullptr;  // fill colour as a pixman source, remade when it changes
  pixman_color_t solidColor{};
};

struct CGDataProvider {
  int refs = 1;
  void* info = nullptr;
  const void* data = nullptr;
  size_t size = 0;
  CGDataProviderReleaseDataCallback release = nullptr;
};

struct CGColorSpace {
  int refs = 1;
};

struct CGImage {
  int refs = 1;
  size_t width = 0;
  size_t height = 0;
  CGDataProviderRef provider = nullptr;
  CGColorSpaceRef space = nullptr;
  // Drawn straight from the provider's bytes, never a copy: big-endian 32-bit words (A, R, G, B)
  // or 16-bit words (top bit alpha, 5 bits each of red, green and blue).
  const UInt8* bytes = nullptr;
  size_t bytesPerRow = 0;
  int bytesPerPixel = 4;
  bool interpolate = false;
  // Made at the first nearest drawing. An image's pixels do not change while it exists (images
  // are immutable, and may be drawn from what was worked out of them once).
  std::once_flag masking;
  quartz::TileMask mask;  // empty where it could not be made
};

namespace quartz {

// Adds columns [x1, x2) to `row`, keeping as its gap the widest run of columns between its ends
// that none of what was added covers (none narrower than kMinGap: two short pieces of a row cost
// more than the columns they leave out).
constexpr int kMinGap = 16;
void AddColumns(Span& row, int x1, int x2);

// Grows the context's dirty area by `box` (already clipped to the port), which now holds pixels
// of any value.
void MarkDirty(CGContextRef c, const Box& box);
// A context of a window port takes the port's paint note when it is made and leaves its own when
// it is released.
void TakeNote(CGContextRef c);
void LeaveNote(CGContextRef c);
// Around each write of a context to its port's pixels: drops the context's note if something else
// wrote them since the context last did, and takes them to write (a new stamp for the port).
void NoteWrite(CGContextRef c);

// Before each drawing of a context shown in place: if something else wrote the port's pixels since
// (which settles them), draws where the port's owner says now, on the screen or in the port.
void FollowPort(CGContextRef c);

// The target's word for opaque-or-not bytes A, R, G, B: the port's big-endian word, or the
// screen's native one where the context is shown in place.
uint32_t TargetWord(CGContextRef c, uint8_t a, uint8_t r, uint8_t g, uint8_t b);

// Counts `box` as drawn on in the paint note alone: its pixels may no longer be the note's value,
// though the flush already knows which of them changed.
void MarkNoted(CGContextRef c, const Box& box);

// Grows the dirty area and the paint note's drawn spans by `rows`, one a row from `top` (port
// columns), which now hold pixels of any value.
void MarkDirtyRows(CGContextRef c, int top, const Span* rows, int count);

// Grows the dirty area alone by columns [x1, x2) of row y, which were just stored as the paint
// note's value.
void MarkStoredRow(CGContextRef c, int y, int x1, int x2);

// The fill colour as a pixman source, premultiplied; NULL if pixman could not make it.
pixman_image_t* SolidSource(CGContextRef c);

// The context's current transformation followed by the flip to the port's top-left pixels.
Matrix DeviceMatrix(CGContextRef c);

// The pixels an image is sampled from, as the layer's own sampler reads them.
struct Source {
  const uint8_t* bytes = nullptr;
  size_t stride = 0;  // bytes
  int width = 0, height = 0;
  int bytesPerPixel = 4;  // 4: big-endian A, R, G, B; 2: big-endian, top bit alpha, 5-5-5
  // Where given, samples outside its extent are not taken, and those in tiles that draw nothing
  // are not read.
  const TileMask* mask = nullptr;
};

// The tiles of `source` where some pixel draws (a 32-bit word other than zero, or a 16-bit one
// with its top bit set), and the extent of those pixels. Throws std::bad_alloc.
TileMask MakeTileMask(const Source& source);

// `source` over `target` in `box`, sampled nearest with no repeat through `inverse` (from the
// box's pixels, counted from its corner, to the image's): each sample lands where double-precision
// arithmetic puts it (to within a millionth of a pixel), blended with pixman's own source-over
// rounding. A sample exactly on an edge between two pixels takes the one above and to the left,
// as pixman's does. Only onto a 32-bit target; false, with nothing drawn, for another target or
// a map that sends the box's corners beyond two million pixels. A native a8r8g8b8 target
// (a screen) takes the same pixels in its own word. With `drawn` (one span
// a row of the box), sets the target columns each row's samples landed in: a turned figure
// covers about half its box, and nothing outside those spans was written.
bool DrawNearestOver(const Source& source, pixman_image_t* target, const pixman_f_transform& inverse,
                     const Box& box, Span* drawn = nullptr);

// Whether GatherRun can sample `source` here: an x86-64 processor with AVX2, a picture below 2^31
// bytes, and for a 16-bit one, its first and last pixels' aligned 32-bit words inside it.
bool CanGather(const Source& source);
// Gathering on (the default) or off, for the one-by-one loop to be tried where it could be.
void SetGathering(bool on);

// Up to n samples of the source along a row from (x, y), each step (ux, uy), all inside the
// picture, onto the words at `to` (native ones where `native`), in whole groups of eight: gives
// the number done, stopping short of a group with a 32-bit word that neither covers its pixel nor
// leaves it. With `masked`, samples in the source's mask's tiles that draw nothing are not read.
int GatherRun(const Source& source, bool masked, int64_t x, int64_t y, int64_t ux, int64_t uy, int n, bool native,
              uint8_t* to);
// Asks for the pixels of one in every `every` of n such samples, to be read soon.
void GatherAsk(const Source& source, bool masked, int64_t x, int64_t y, int64_t ux, int64_t uy, int n, int every);

}  // namespace quartz
