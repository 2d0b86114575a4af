// A frame reaches the screen only through the spans its drawing wrote: the flush converts those
// and nothing else. When one figure moves by a pixel, everything it left and everything it now
// covers must be on the screen exactly as a full redraw puts it, and the window's store exactly as
// the same frame drawn from scratch in an offscreen world.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

const unsigned char kTitle[] = "\x06" "Damage";
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));
constexpr int kPictureWidth = 40, kPictureHeight = 30;

// Big-endian A, R, G, B: a gradient with keyed (transparent) squares and a translucent band, so a
// one-pixel move changes pixels along every edge.
std::vector<UInt8> PictureBytes() {
  std::vector<UInt8> bytes(size_t(kPictureWidth) * kPictureHeight * 4);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      UInt8* p = &bytes[size_t(y * kPictureWidth + x) * 4];
      if ((x / 5 + y / 5) % 3 == 0) continue;  // keyed: all zero
      const UInt8 a = y >= 12 && y < 15 ? 0x80 : 0xFF;
      p[0] = a;
      p[1] = UInt8(x * 6 * a / 255);
      p[2] = UInt8(y * 8 * a / 255);
      p[3] = UInt8(0x90 * a / 255);
    }
  }
  return bytes;
}

struct Figure {
  float x, y, turn, scale;
};

struct Scene {
  Figure figures[3];
  bool smooth;  // drawn by pixman, which marks the whole box
};

void DrawFrame(GrafPtr port, const Scene& scene, CGImageRef image) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(port, &c), noErr);
  Rect r;
  GetPortBounds(port, &r);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, r.right - r.left, r.bottom - r.top));
  for (const Figure& f : scene.figures) {
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, f.x, f.y);
    CGContextRotateCTM(c, f.turn);
    CGContextScaleCTM(c, f.scale, f.scale);
    CGContextDrawImage(c, CGRectMake(-20, 0, 40, 30), image);
    CGContextRestoreGState(c);
  }
  CGContextFlush(c);
  CGContextRelease(c);
}

CGImageRef MakeImage(const std::vector<UInt8>& bytes, bool smooth) {
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
  CGImageRef image = CGImageCreate(kPictureWidth, kPictureHeight, 8, 32, kPictureWidth * 4, nullptr,
                                   kCGImageAlphaPremultipliedFirst, provider, nullptr, smooth,
                                   kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

std::vector<uint32_t> ScreenCopy(const testing_support::StepHost& screen, const Rect& area) {
  std::vector<uint32_t> v;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) v.push_back(screen.ScreenPixel(x, y));
  return v;
}

// Where two copies first differ, for the failure message; -1 when they are the same.
long FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

// The second frame differs from the first by one figure moved one pixel (or turned a little).
struct Case {
  const char* name;
  Scene first, second;
};

const Figure kStill{300, 40, 0, 1};
const Figure kTurned{120, 90, -0.7854f, 2.5f};
const Figure kEdge{-5, 200, 0.3f, 1.5f};  // half off the window's left edge

const Case kCases[] = {
    {"a turned, enlarged figure one pixel right",
     {{kTurned, kStill, kEdge}, false},
     {{{121, 90, -0.7854f, 2.5f}, kStill, kEdge}, false}},
    {"an upright figure one pixel down",
     {{kTurned, kStill, kEdge}, false},
     {{kTurned, {300, 39, 0, 1}, kEdge}, false}},
    {"a figure cut by the window's edge one pixel left",
     {{kTurned, kStill, kEdge}, false},
     {{kTurned, kStill, {-6, 200, 0.3f, 1.5f}}, false}},
    {"two figures on the same rows, the right one a pixel left",
     {{{100, 40, 0, 1}, kStill, kEdge}, false},
     {{{100, 40, 0, 1}, {299, 40, 0, 1}, kEdge}, false}},
    {"three figures apart on the same rows, the middle one a pixel right",
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {200, 40, 0, 1}}, false},
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {201, 40, 0, 1}}, false}},
    {"a figure into the space between two on its rows",
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {200, 120, 0, 1}}, false},
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {200, 55, 0, 1}}, false}},
    {"a figure out of the space between two on its rows",
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {200, 55, 0, 1}}, false},
     {{{60, 40, 0, 1}, {340, 40, 0, 1}, {200, 120, 0, 1}}, false}},
    {"a figure turned by a hundredth",
     {{kTurned, kStill, kEdge}, false},
     {{{120, 90, -0.7754f, 2.5f}, kStill, kEdge}, false}},
    {"smooth sampling, a figure one pixel right",
     {{kTurned, kStill, kEdge}, true},
     {{kTurned, {301, 40, 0, 1}, kEdge}, true}},
};

TEST(FrameDamage, AFrameFlushedThroughItsSpansIsTheFrameRedrawnWhole) {
  const std::vector<UInt8> bytes = PictureBytes();
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    testing_support::StepHost screen;
    testing_support::FreshToolbox(&screen);
    Rect bounds;
    SetRect(&bounds, 50, 60, 450, 310);
    WindowRef w = NewCWindow(nullptr, &bounds, kTitle, true, zoomNoGrow, kInFront, true, 0);
    ASSERT_NE(w, nullptr);
    CGImageRef image = MakeImage(bytes, tc.first.smooth);
    GrafPtr port = GetWindowPort(w);
    // Twice, so that the port's paint note stands for the first frame when the second is drawn.
    DrawFrame(port, tc.first, image);
    DrawFrame(port, tc.first, image);
    const std::vector<uint32_t> before = ScreenCopy(screen, bounds);
    DrawFrame(port, tc.second, image);
    const std::vector<uint32_t> flushed = ScreenCopy(screen, bounds);
    EXPECT_NE(flushed, before);  // the move reached the screen

    // The store against the same frame drawn from scratch, which has no note and no history.
    Rect local;
    GetPortBounds(port, &local);
    const int width = local.right - local.left, height = local.bottom - local.top;
    std::vector<UInt8> fresh(size_t(width) * height * 4);
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &local, nullptr, nullptr, 0, fresh.data(), width * 4),
              noErr);
    DrawFrame(world, tc.second, image);
    DisposeGWorld(world);
    const auto* store = reinterpret_cast<const UInt8*>(GetPixBaseAddr(GetPortPixMap(port)));
    const long rowBytes = GetPixRowBytes(GetPortPixMap(port));
    long storeWrong = -1;
    for (int y = 0; y < height && storeWrong < 0; ++y)
      for (int x = 0; x < width * 4 && storeWrong < 0; ++x)
        if (store[y * rowBytes + x] != fresh[size_t(y * width * 4 + x)]) storeWrong = y * width + x / 4;
    EXPECT_EQ(storeWrong, -1) << "first at (" << storeWrong % width << ", " << storeWrong / width << ")";

    // The screen against the whole window composed again from its store.
    windows::RefreshScreen(bounds);
    const std::vector<uint32_t> whole = ScreenCopy(screen, bounds);
    const long wrong = FirstDifference(flushed, whole);
    const int across = bounds.right - bounds.left;
    EXPECT_EQ(wrong, -1) << "first at (" << wrong % across << ", " << wrong / across << ") of the window: " << std::hex
                         << (wrong >= 0 ? flushed[size_t(wrong)] : 0) << ", composed whole "
                         << (wrong >= 0 ? whole[size_t(wrong)] : 0);
    CGImageRelease(image);
    testing_support::ReleaseToolbox();
  }
}

}  // namespace
