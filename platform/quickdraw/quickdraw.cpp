/*
 * Sets up ports over pixel memory the caller supplies, and reads, fills and hands out those pixels
 * as big-endian words. Code about to write a port's pixels goes through WritablePixels, which
 * first lets the port's settle proc bring them up to date and then gives the port a new stamp, so
 * that notes taken under the old stamp lapse. Reads go through ReadablePixels, which settles but
 * leaves the stamp alone. Worlds are allocated and deleted here, while their buffers stay the
 * caller's; regions are reduced to a bounding box.
 */
#include "platform/quickdraw/quickdraw.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

GrafPtr gCurrentPort = nullptr;
// The current port is the toolbox's thread's alone: a worker (the chooser's preview) never
// reads or writes it.
const std::thread::id gToolboxThread = std::this_thread::get_id();

inline UInt32 LoadBE32(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

inline void StoreBE32(UInt8* p, UInt32 v) {
  p[0] = UInt8(v >> 24);
  p[1] = UInt8(v >> 16);
  p[2] = UInt8(v >> 8);
  p[3] = UInt8(v);
}

// The handle given out for a port is the address of its own pixMapPtr, which points back into the
// same port. A GrafPort therefore has to stay where it was set up: a copy's pixMapPtr would still
// lead to the first port's map.
void SetUpPixMap(GrafPort* port, OSType format, Ptr baseAddr, long rowBytes, short width, short height) {
  PixMap& pm = port->pixMap;
  pm.baseAddr = baseAddr;
  pm.rowBytes = SInt32(rowBytes);
  SetRect(&pm.bounds, 0, 0, width, height);
  pm.pixelFormat = format;
  pm.pixelSize = format == k32ARGBPixelFormat ? 32 : 16;
  pm.cmpSize = format == k32ARGBPixelFormat ? 8 : 5;
  pm.locked = false;
  pm.owner = port;
  port->pixMapPtr = &port->pixMap;
  port->portRect = pm.bounds;
  // New pixels for the port: nothing noted of its old ones holds.
  quickdraw::WritablePixels(port);
}

}  // namespace

void SetRect(Rect* r, short left, short top, short right, short bottom) {
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

Boolean EmptyRect(const Rect* r) { return r->bottom <= r->top || r->right <= r->left; }

void GetPort(GrafPtr* port) { *port = gCurrentPort; }
void SetPort(GrafPtr port) { gCurrentPort = port; }

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  if (port && rect) *rect = port->portRect;
  return rect;
}

PixMapHandle GetPortPixMap(CGrafPtr port) { return port ? &port->pixMapPtr : nullptr; }

namespace quickdraw {

// The 0 for an unknown format would let any row length pass, so QTNewGWorldFromPtr turns such
// formats away before it compares.
long MinRowBytes(OSType pixelFormat, long width) {
  switch (pixelFormat) {
    case k32ARGBPixelFormat: return width * 4;
    case k16BE555PixelFormat: return width * 2;
    default: return 0;
  }
}

// Clears the whole port, its window and procs included, so an owner sets those after this call.
void InitPort(GrafPort* port, Ptr baseAddr, long rowBytes, short width, short height) {
  *port = GrafPort{};  // the stamp too; SetUpPixMap gives it one no port has had
  SetUpPixMap(port, k32ARGBPixelFormat, baseAddr, rowBytes, width, height);
  port->pixMap.locked = true;
}

void FillPortRect(GrafPtr port, const Rect& r, UInt32 argb) {
  if (!port) return;
  const Rect& b = port->portRect;
  int top = std::max<int>(r.top, b.top), bottom = std::min<int>(r.bottom, b.bottom);
  int left = std::max<int>(r.left, b.left), right = std::min<int>(r.right, b.right);
  // Leaving before WritablePixels keeps the stamp, and whatever was noted under it, when the
  // clipped rectangle is empty.
  if (top >= bottom || left >= right) return;
  auto* pixels = reinterpret_cast<UInt8*>(WritablePixels(port));
  const PixMap& pm = port->pixMap;
  for (int y = top; y < bottom; ++y) {
    auto* row = pixels + long(y) * pm.rowBytes;
    if (pm.pixelSize == 32) {
      for (int x = left; x < right; ++x) StoreBE32(row + x * 4, argb);
    } else {
      // Keeps the top five bits of each colour, and sets the top bit from alpha 0x80 up:
      // 0xFF804020 becomes 0x8000 | 0x4000 | 0x0100 | 0x0004 = 0xC104.
      UInt16 v = UInt16(((argb >> 24) >= 0x80 ? 0x8000 : 0) | ((argb >> 9) & 0x7C00) |
                        ((argb >> 6) & 0x03E0) | ((argb >> 3) & 0x001F));
      for (int x = left; x < right; ++x) {
        row[x * 2] = UInt8(v >> 8);
        row[x * 2 + 1] = UInt8(v);
      }
    }
  }
}

void NewPixelStamp(GrafPtr port) {
  // One count for every port, 64 bits wide: a stamp is never seen twice, not even by a port made
  // where a disposed one was. Each thread takes its stamps from the count in blocks: a locked add
  // waits for every store before it to be done, and a drawing takes a stamp after each row it
  // writes.
  constexpr UInt64 kBlock = UInt64(1) << 16;
  static std::atomic<UInt64> blocks{0};
  thread_local UInt64 next = 0, end = 0;
  // Both start at 0, so a thread's first call takes a block. The first block gives 1 to 65536 and
  // the next starts at 65537; 0 is left to a port not yet stamped. Threads hold separate blocks,
  // so a larger stamp need not be a later one: compare stamps for equality only.
  if (next == end) {
    next = blocks.fetch_add(kBlock, std::memory_order_relaxed);
    end = next + kBlock;
  }
  port->pixelStamp = ++next;
}

Ptr ReadablePixels(GrafPtr port) {
  if (!port) return nullptr;
  if (port->settleProc) port->settleProc(port);
  return port->pixMap.baseAddr;
}

Ptr WritablePixels(GrafPtr port) {
  if (!port) return nullptr;
  ReadablePixels(port);
  NewPixelStamp(port);
  return port->pixMap.baseAddr;
}

// The caller keeps x and y inside the port. A 16-bit 0xC104 reads back as 0xFF844221, since
// widening repeats the top bits rather than restoring the lost ones.
UInt32 ReadPixelARGB(GrafPtr port, int x, int y) {
  const PixMap& pm = port->pixMap;
  const auto* row = reinterpret_cast<const UInt8*>(ReadablePixels(port)) + long(y) * pm.rowBytes;
  if (pm.pixelSize == 32) return LoadBE32(row + x * 4);
  UInt32 v = (UInt32(row[x * 2]) << 8) | row[x * 2 + 1];
  return ((v & 0x8000) ? 0xFF000000u : 0) | (Widen5((v >> 10) & 31) << 16) | (Widen5((v >> 5) & 31) << 8) |
         Widen5(v & 31);
}

}  // namespace quickdraw

OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle, GDHandle,
                         GWorldFlags, void* baseAddr, long rowBytes) {
  if (!gw) return paramErr;
  *gw = nullptr;
  if (!boundsRect || !baseAddr) return paramErr;
  if (pixelFormat != k32ARGBPixelFormat && pixelFormat != k16BE555PixelFormat) return paramErr;
  if (boundsRect->top != 0 || boundsRect->left != 0) return paramErr;
  long width = boundsRect->right, height = boundsRect->bottom;
  if (width <= 0 || height <= 0) return paramErr;
  if (rowBytes < quickdraw::MinRowBytes(pixelFormat, width)) return paramErr;
  auto* port = new (std::nothrow) GrafPort{};
  if (!port) return memFullErr;
  SetUpPixMap(port, pixelFormat, static_cast<Ptr>(baseAddr), rowBytes, short(width), short(height));
  port->isWorld = true;
  *gw = port;
  return noErr;
}

void DisposeGWorld(GWorldPtr world) {
  if (!world || !world->isWorld) return;
  // A world a worker made and disposes of was never the current port.
  if (std::this_thread::get_id() == gToolboxThread && gCurrentPort == world) gCurrentPort = nullptr;
  delete world;
}

PixMapHandle GetGWorldPixMap(GWorldPtr world) { return world ? &world->pixMapPtr : nullptr; }

Boolean LockPixels(PixMapHandle pm) {
  if (!pm || !*pm || !(*pm)->baseAddr) return false;
  (*pm)->locked = true;
  return true;
}

// The caller may write what it is given.
Ptr GetPixBaseAddr(PixMapHandle pm) {
  if (!pm || !*pm) return nullptr;
  // A PixMap copied out of a port still names that port as owner. Comparing addresses lets only
  // the port's own map settle and stamp it; another map just gives its stored address.
  if ((*pm)->owner && &(*pm)->owner->pixMap == *pm) return quickdraw::WritablePixels((*pm)->owner);
  return (*pm)->baseAddr;
}
long GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? (*pm)->rowBytes : 0; }

void EraseRect(const Rect* r) {
  if (!gCurrentPort || !r) return;
  quickdraw::FillPortRect(gCurrentPort, *r, 0xFFFFFFFFu);
  // With no row spans, the flush proc has to take the whole rectangle as written.
  if (gCurrentPort->flushProc) gCurrentPort->flushProc(gCurrentPort, *r, nullptr);
}

// A handle is two allocations, the master pointer and the region it points to, so a failed second
// one frees the first. The zeroed region starts with an empty box.
RgnHandle NewRgn() {
  auto* h = static_cast<RgnHandle>(std::malloc(sizeof(RgnPtr)));
  if (!h) return nullptr;
  *h = static_cast<RgnPtr>(std::calloc(1, sizeof(MacRegion)));
  if (!*h) {
    std::free(h);
    return nullptr;
  }
  (*h)->rgnSize = sizeof(MacRegion);
  return h;
}

void RectRgn(RgnHandle rgn, const Rect* r) {
  if (rgn && *rgn && r) (*rgn)->rgnBBox = *r;
}

Rect* GetRegionBounds(RgnHandle region, Rect* bounds) {
  if (region && *region && bounds) *bounds = (*region)->rgnBBox;
  return bounds;
}
