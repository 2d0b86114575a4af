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

// The frame's figures into a context already made and filled.
void DrawFigures(CGContextRef c, const Scene& scene, CGImageRef image) {
  for (const Figure& f : scene.figures) {
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, f.x, f.y);
    CGContextRotateCTM(c, f.turn);
    CGContextScaleCTM(c, f.scale, f.scale);
    CGContextDrawImage(c, CGRectMake(-20, 0, 40, 30), image);
    CGContextRestoreGState(c);
  }
}

void DrawFrame(GrafPtr port, const Scene& scene, CGImageRef image) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(port, &c), noErr);
  Rect r;
  GetPortBounds(port, &r);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, r.right - r.left, r.bottom - r.top));
  DrawFigures(c, scene, image);
  CGContextFlush(c);
  CGContextRelease(c);
}

// The same frame drawn from scratch in an offscreen world of the port's size, which has no note
// and no history: its bytes A, R, G, B.
std::vector<UInt8> DrawnFromScratch(GrafPtr port, const Scene& scene, CGImageRef image) {
  Rect local;
  GetPortBounds(port, &local);
  const int width = local.right - local.left, height = local.bottom - local.top;
  std::vector<UInt8> fresh(size_t(width) * height * 4);
  GWorldPtr world = nullptr;
  EXPECT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &local, nullptr, nullptr, 0, fresh.data(), width * 4),
            noErr);
  if (world) DrawFrame(world, scene, image);
  DisposeGWorld(world);
  return fresh;
}

const Rect kWindowBounds{60, 50, 310, 450};

WindowRef NewDamageWindow() {
  WindowRef w = NewCWindow(nullptr, &kWindowBounds, kTitle, true, zoomNoGrow, kInFront, true, 0);
  EXPECT_NE(w, nullptr);
  return w;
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
    const Rect bounds = kWindowBounds;
    WindowRef w = NewDamageWindow();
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

    // The store against the same frame drawn from scratch.
    const std::vector<UInt8> fresh = DrawnFromScratch(port, tc.second, image);
    const int width = kWindowBounds.right - kWindowBounds.left, height = kWindowBounds.bottom - kWindowBounds.top;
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

// A window in front of everything it overlaps is drawn on the screen itself; whatever then covers
// it, moves it, reads it, replaces the screen or hides it, the next frame must be on the screen and
// in the store exactly as the same frame drawn from scratch.
struct Interruption {
  const char* name;
  // Runs between two frames, or with the second's context made and filled, before its figures.
  void (*before)(testing_support::StepHost& screen, WindowRef w);
  void (*after)(testing_support::StepHost& screen, WindowRef w);  // once the frame is flushed
  bool midFrame;
  bool seen = true;  // the interrupted frame is drawn
};

constexpr uint32_t kLayerColour = 0xFF3366CCu;
const Rect kLayer{80, 100, 250, 400};  // over most of the figures, global
constexpr int kLayerWidth = 300, kLayerHeight = 170;
std::vector<uint32_t> gLayer(size_t(kLayerWidth) * kLayerHeight, kLayerColour);
WindowRef gInFront = nullptr;

void CoverWithLayer(testing_support::StepHost&, WindowRef) {
  windows::SetOverlay(gLayer.data(), kLayerWidth * 4, kLayer);
  windows::RefreshScreen(kLayer);  // the layer's owner composes it, as a menu's does
}
void Uncover(testing_support::StepHost&, WindowRef) { windows::SetOverlay(nullptr, 0, Rect{}); }

const Interruption kInterruptions[] = {
    {"nothing", [](testing_support::StepHost&, WindowRef) {}, [](testing_support::StepHost&, WindowRef) {}, false},
    {"a layer over part of it", CoverWithLayer, Uncover, false},
    {"a layer over part of it, in the middle of a frame", CoverWithLayer, Uncover, true},
    {"a window in front of part of it",
     [](testing_support::StepHost&, WindowRef) {
       Rect r;
       SetRect(&r, 300, 200, 420, 280);
       gInFront = NewCWindow(nullptr, &r, kTitle, true, zoomNoGrow, kInFront, true, 0);
     },
     [](testing_support::StepHost&, WindowRef) { DisposeWindow(gInFront); }, false},
    // As a picture's chooser does when the first frame's drawing asks for the picture.
    {"a window in front of part of it and gone again, in the middle of a frame",
     [](testing_support::StepHost&, WindowRef) {
       Rect r;
       SetRect(&r, 300, 200, 420, 280);
       DisposeWindow(NewCWindow(nullptr, &r, kTitle, true, zoomNoGrow, kInFront, true, 0));
     },
     [](testing_support::StepHost&, WindowRef) {}, true},
    {"moved", [](testing_support::StepHost&, WindowRef w) { MoveWindow(w, 90, 100, false); },
     [](testing_support::StepHost&, WindowRef) {}, false},
    {"moved in the middle of a frame", [](testing_support::StepHost&, WindowRef w) { MoveWindow(w, 90, 100, false); },
     [](testing_support::StepHost&, WindowRef) {}, true},
    {"composed again from the store",
     [](testing_support::StepHost&, WindowRef) { windows::RefreshScreen(Rect{0, 0, 768, 1024}); },
     [](testing_support::StepHost&, WindowRef) {}, false},
    {"a pixel of it read",
     [](testing_support::StepHost&, WindowRef w) { (void)quickdraw::ReadPixelARGB(GetWindowPort(w), 5, 5); },
     [](testing_support::StepHost&, WindowRef) {}, true},
    {"erased in part",
     [](testing_support::StepHost&, WindowRef w) {
       SetPort(GetWindowPort(w));
       Rect r;
       SetRect(&r, 10, 10, 200, 50);
       EraseRect(&r);
     },
     [](testing_support::StepHost&, WindowRef) {}, false},
    {"the screen replaced by a larger one",
     [](testing_support::StepHost& screen, WindowRef) { screen.Resize(1100, 800); },
     [](testing_support::StepHost&, WindowRef) {}, false},
    {"the screen hidden and shown again",
     [](testing_support::StepHost& screen, WindowRef) { screen.SetShowing(false); },
     [](testing_support::StepHost& screen, WindowRef) { screen.SetShowing(true); }, false, false},
};

Scene Moving(int k) { return Scene{{{120.0f + k, 90, -0.7854f, 2.5f}, {300, 40.0f + k, 0, 1}, kEdge}, false}; }

// A window in front with two frames drawn in it, on the screen itself.
struct DrawnInPlace {
  const std::vector<UInt8> bytes = PictureBytes();
  testing_support::StepHost screen;
  WindowRef w = nullptr;
  GrafPtr port = nullptr;
  CGImageRef image = nullptr;

  DrawnInPlace() {
    testing_support::FreshToolbox(&screen);
    w = NewDamageWindow();
    if (!w) return;
    port = GetWindowPort(w);
    image = MakeImage(bytes, false);
    DrawFrame(port, Moving(0), image);
    DrawFrame(port, Moving(1), image);
  }
  ~DrawnInPlace() {
    CGImageRelease(image);
    testing_support::ReleaseToolbox();
  }
};

TEST(FrameDamage, AFrameDrawnOnTheScreenSurvivesWhateverCoversMovesOrReadsItsWindow) {
  for (const Interruption& tc : kInterruptions) {
    SCOPED_TRACE(tc.name);
    DrawnInPlace drawn;
    ASSERT_NE(drawn.w, nullptr);
    testing_support::StepHost& screen = drawn.screen;
    WindowRef w = drawn.w;
    GrafPtr port = drawn.port;
    CGImageRef image = drawn.image;

    if (tc.midFrame) {
      CGContextRef c = nullptr;
      ASSERT_EQ(CreateCGContextForPort(port, &c), noErr);
      CGContextSetGrayFillColor(c, 0, 1);
      CGContextFillRect(c, CGRectMake(0, 0, 400, 250));
      tc.before(screen, w);
      DrawFigures(c, Moving(2), image);
      CGContextFlush(c);
      CGContextRelease(c);
    } else {
      tc.before(screen, w);
      DrawFrame(port, Moving(2), image);
    }
    if (tc.before == CoverWithLayer) {
      int drawnOver = 0;  // the frame went on under the layer
      for (int y = kLayer.top; y < kLayer.bottom; ++y)
        for (int x = kLayer.left; x < kLayer.right; ++x) drawnOver += screen.ScreenPixel(x, y) != kLayerColour;
      EXPECT_EQ(drawnOver, 0);
    }
    // The store, and at the end the screen, against the same frame drawn from scratch.
    auto check = [&](int k, bool screenToo) {
      SCOPED_TRACE(k == 2 ? "the interrupted frame" : "the frame after");
      const std::vector<UInt8> fresh = DrawnFromScratch(port, Moving(k), image);
      const int width = kWindowBounds.right - kWindowBounds.left, height = kWindowBounds.bottom - kWindowBounds.top;
      Rect content;
      ASSERT_EQ(GetWindowBounds(w, kWindowContentRgn, &content), noErr);
      long screenWrong = -1, storeWrong = -1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const UInt8* b = &fresh[size_t(y * width + x) * 4];
          const UInt32 argb = UInt32(b[0]) << 24 | UInt32(b[1]) << 16 | UInt32(b[2]) << 8 | b[3];
          if (storeWrong < 0 && quickdraw::ReadPixelARGB(port, x, y) != argb) storeWrong = y * width + x;
          if (screenToo && screenWrong < 0 &&
              screen.ScreenPixel(content.left + x, content.top + y) != (0xFF000000u | argb))
            screenWrong = y * width + x;
        }
      }
      EXPECT_EQ(screenWrong, -1) << "first at (" << screenWrong % width << ", " << screenWrong / width << ")";
      EXPECT_EQ(storeWrong, -1) << "first at (" << storeWrong % width << ", " << storeWrong / width << ")";
    };
    if (tc.seen) check(2, false);
    tc.after(screen, w);
    DrawFrame(port, Moving(3), image);
    check(3, true);
  }
}

// The host's buffer replaced (its window resized) right after a frame drawn on the screen: the
// screen composed anew shows that frame from the window's store, without another drawn.
TEST(FrameDamage, AFrameDrawnOnTheScreenIsTakenBackBeforeTheHostReplacesItsBuffer) {
  DrawnInPlace drawn;
  ASSERT_NE(drawn.w, nullptr);
  const std::vector<uint32_t> shown = ScreenCopy(drawn.screen, kWindowBounds);
  drawn.screen.Resize(1100, 800);
  EXPECT_EQ(FirstDifference(ScreenCopy(drawn.screen, kWindowBounds), shown), -1);
}

}  // namespace
