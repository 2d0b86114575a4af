// QuickDraw: graphics ports, offscreen worlds, pixel maps, rectangles and regions.
//
// Every port's pixels are big-endian words whatever the host's byte order:
// k32ARGBPixelFormat reads 0xAARRGGBB as bytes A, R, G, B; k16BE555PixelFormat is a 16-bit word,
// high byte first, with the top bit free and 5 bits each of red, green and blue.
#pragma once

#include "platform/types/types.h"

enum : OSType {
  k16BE555PixelFormat = 0x00000010,
  k32ARGBPixelFormat = 0x00000020,
};

struct GrafPort;

struct PixMap {
  Ptr baseAddr;       // top-left pixel; code of the toolbox writes through quickdraw::WritablePixels
  SInt32 rowBytes;    // row stride in bytes
  Rect bounds;
  SInt16 pixelSize;   // bits per pixel: 32 or 16
  SInt16 cmpSize;     // bits per component: 8 or 5
  OSType pixelFormat;
  Boolean locked;
  GrafPort* owner;    // the port whose pixels these are
};
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

typedef GrafPort* GrafPtr;
typedef GrafPort* CGrafPtr;
typedef GrafPort* GWorldPtr;

struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;
typedef OpaqueWindowPtr* WindowPtr;

// The columns [x1, x2) of one row that drawing wrote; none when x2 <= x1. Figures apart on one
// row leave the columns between them, [gapX1, gapX2), unwritten (no gap when gapX2 <= gapX1):
// a reader may look at the whole span, or skip the gap.
struct PortSpan {
  int x1 = 0, x2 = 0;
  int gapX1 = 0, gapX2 = 0;
};

// What the owner of a port does when drawing into it is flushed (a window composes it onto the
// screen). `dirty` is in the port's local coordinates, top-left origin. `rows`, when not NULL,
// holds the columns written in each row of `dirty` (rows[0] is its top row), within its columns:
// the rest of each row is as it was at the last flush, and need not be looked at.
typedef void (*PortFlushProc)(GrafPtr port, const Rect& dirty, const PortSpan* rows);
// Whether anyone can see what is drawn into the port now (a window's, while the host shows the
// screen). The owner sets it; a port without one is always seen.
typedef bool (*PortSeenProc)(GrafPtr port);
// Where the owner shows the port's pixels one for one on a screen that nothing covers (a window
// in front of everything it overlaps): the screen's address of the port's top-left pixel, in the
// screen's native 0xAARRGGBB words, and its row length in bytes, or NULL. Drawing may go there
// instead of into the port's own pixels, which then lag behind until the owner settles them.
typedef UInt32* (*PortShownProc)(GrafPtr port, long* rowBytes);
// Brings the port's own pixels up to what was drawn where it is shown, and draws there no longer.
typedef void (*PortSettleProc)(GrafPtr port);

struct GrafPort {
  PixMap pixMap;
  PixMapPtr pixMapPtr;    // &pixMap, so &pixMapPtr is the port's pixel map handle
  Rect portRect;          // local coordinates, top-left at (0, 0)
  bool isWorld;           // offscreen world over a caller's buffer
  WindowRef window;       // the window that owns the port, or NULL
  PortFlushProc flushProc;
  PortSeenProc seenProc;
  PortShownProc shownProc;
  PortSettleProc settleProc;
  // A value no port has had before, new each time the pixels are handed out to be written
  // (quickdraw::WritablePixels, GetPixBaseAddr), and when the port is set up over a new store.
  // What the drawing layer noted of the pixels holds only while the stamp is the one it saw.
  UInt64 pixelStamp;
};

typedef void* CTabHandle;
typedef void* GDHandle;
typedef UInt32 GWorldFlags;

struct MacRegion {
  UInt16 rgnSize;
  Rect rgnBBox;
};
typedef MacRegion* RgnPtr;
typedef RgnPtr* RgnHandle;

void SetRect(Rect* r, short left, short top, short right, short bottom);
Boolean EmptyRect(const Rect* r);
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
PixMapHandle GetPortPixMap(CGrafPtr port);

// The world's pixels stay the caller's buffer. Write them, once the world is drawn in, through
// the address GetPixBaseAddr gives: the drawing layer keeps a note of what it left in a world, as
// in a window, and a write behind the port's stamp would leave that note standing.
OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags, void* baseAddr, long rowBytes);
void DisposeGWorld(GWorldPtr world);
PixMapHandle GetGWorldPixMap(GWorldPtr world);
Boolean LockPixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
long GetPixRowBytes(PixMapHandle pm);

// Paints a rectangle of the current port white.
void EraseRect(const Rect* r);

RgnHandle NewRgn();
void RectRgn(RgnHandle rgn, const Rect* r);
Rect* GetRegionBounds(RgnHandle region, Rect* bounds);

namespace quickdraw {

// Bytes per row a format needs at the least for `width` pixels, or 0 for an unsupported format.
long MinRowBytes(OSType pixelFormat, long width);

// Port set-up for owners of ports other than offscreen worlds (windows). The pixels stay the
// caller's; the port's rectangle is (0, 0, height, width).
void InitPort(GrafPort* port, Ptr baseAddr, long rowBytes, short width, short height);

// The port's pixels (its base address), handed out to be written: the one way the toolbox's own
// code writes a port's pixels. Gives the port a new pixel stamp, so that whatever was noted of the
// pixels before is known to be out of date. Write at once; ask again for a later write.
Ptr WritablePixels(GrafPtr port);

// The port's pixels, up to date, to be read (settled from where the owner shows them).
Ptr ReadablePixels(GrafPtr port);

// A new pixel stamp alone, for a writer that holds the pixels already (where they are shown).
void NewPixelStamp(GrafPtr port);

// Paints `r` (local coordinates, clipped to the port) with one 32-bit big-endian ARGB value.
void FillPortRect(GrafPtr port, const Rect& r, UInt32 argb);

// Reads one pixel of a port as 0xAARRGGBB, widening 16-bit pixels (top bit as alpha).
UInt32 ReadPixelARGB(GrafPtr port, int x, int y);

// A 5-bit channel of a 16-bit pixel as 8 bits: its top bits repeated below, so 31 gives 255.
inline UInt32 Widen5(UInt32 c5) { return (c5 << 3) | (c5 >> 2); }

}  // namespace quickdraw
