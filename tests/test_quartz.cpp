// The drawing layer, judged by the pixels it leaves in small offscreen worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/quartz/internal.h"
#include "platform/quartz/quartz.h"
#include "platform/quickdraw/quickdraw.h"

namespace {

constexpr UInt32 kBackground = 0xFF204060;
constexpr UInt32 kRed = 0xFFFF0000;

// An offscreen world over a vector the test owns; pixels are big-endian words in memory.
struct World {
  std::vector<uint32_t> storage;
  GWorldPtr gw = nullptr;
  int width, height;
  long rowBytes;

  World(OSType format, int w, int h, UInt32 fill = kBackground) : width(w), height(h) {
    rowBytes = quickdraw::MinRowBytes(format, w);
    storage.assign(size_t(rowBytes * h + 3) / 4, 0);
    Rect bounds;
    SetRect(&bounds, 0, 0, short(w), short(h));
    EXPECT_EQ(QTNewGWorldFromPtr(&gw, format, &bounds, nullptr, nullptr, 0, storage.data(), rowBytes), noErr);
    quickdraw::FillPortRect(gw, bounds, fill);
  }
  ~World() { DisposeGWorld(gw); }
  UInt8* Bytes() { return reinterpret_cast<UInt8*>(storage.data()); }
  // Port-local coordinates: (0, 0) is the top-left pixel.
  UInt32 At(int x, int y) const { return quickdraw::ReadPixelARGB(gw, x, y); }
};

struct Context {
  CGContextRef c = nullptr;
  explicit Context(GrafPtr port) { EXPECT_EQ(CreateCGContextForPort(port, &c), noErr); }
  ~Context() { CGContextRelease(c); }
  operator CGContextRef() const { return c; }
};

// Big-endian bytes of 32-bit ARGB words.
std::vector<UInt8> Bytes32(const std::vector<UInt32>& words) {
  std::vector<UInt8> bytes;
  for (UInt32 w : words)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(UInt8(w >> shift));
  return bytes;
}

std::vector<UInt8> Bytes16(const std::vector<UInt16>& words) {
  std::vector<UInt8> bytes;
  for (UInt16 w : words) {
    bytes.push_back(UInt8(w >> 8));
    bytes.push_back(UInt8(w));
  }
  return bytes;
}

// An image over `bytes` (which must outlive it) in one of the program's two layouts.
CGImageRef MakeImage(const std::vector<UInt8>& bytes, size_t width, size_t height, size_t bitsPerPixel,
                     bool interpolate = false) {
  const size_t bytesPerRow = width * bitsPerPixel / 8;
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(width, height, bitsPerPixel == 32 ? 8 : 5, bitsPerPixel, bytesPerRow, space,
                                   kCGImageAlphaPremultipliedFirst, provider, nullptr, interpolate,
                                   kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  EXPECT_NE(image, nullptr);
  return image;
}

// A reference for where a transformed rectangle lands, worked backwards from each pixel. The call
// made last acts first on drawn points, so undoing them goes from the first call to the last.
struct Op {
  enum Kind { Translate, Rotate, Scale } kind;
  float a, b;
};

void Apply(CGContextRef c, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (op.kind == Op::Translate) CGContextTranslateCTM(c, op.a, op.b);
    if (op.kind == Op::Rotate) CGContextRotateCTM(c, op.a);
    if (op.kind == Op::Scale) CGContextScaleCTM(c, op.a, op.b);
  }
}

void Undo(const std::vector<Op>& ops, double* x, double* y) {
  for (const Op& op : ops) {
    double px = *x, py = *y;
    if (op.kind == Op::Translate) {
      px -= op.a;
      py -= op.b;
    } else if (op.kind == Op::Rotate) {
      const double cs = std::cos(double(op.a)), sn = std::sin(double(op.a));
      px = *x * cs + *y * sn;
      py = -*x * sn + *y * cs;
    } else {
      px /= op.a;
      py /= op.b;
    }
    *x = px;
    *y = py;
  }
}

// Every pixel whose centre lies clearly inside the rectangle (by more than half a pixel's
// diagonal) must be `inside`; every one clearly outside must be untouched. Returns how many
// pixels were clearly inside, so a case cannot pass by drawing nowhere near the window.
int ExpectCoverage(const World& world, const std::vector<Op>& rigidOps, CGRect r, UInt32 inside) {
  const double margin = 0.75;
  int covered = 0;
  for (int py = 0; py < world.height; ++py) {
    for (int px = 0; px < world.width; ++px) {
      double x = px + 0.5, y = world.height - (py + 0.5);
      Undo(rigidOps, &x, &y);
      const double dx = std::min(x - r.origin.x, r.origin.x + r.size.width - x);
      const double dy = std::min(y - r.origin.y, r.origin.y + r.size.height - y);
      const double depth = std::min(dx, dy);
      if (depth > margin) {
        ++covered;
        EXPECT_EQ(world.At(px, py), inside) << "pixel " << px << "," << py << " should be filled";
      } else if (depth < -margin) {
        EXPECT_EQ(world.At(px, py), kBackground) << "pixel " << px << "," << py << " should be untouched";
      }
    }
  }
  return covered;
}

constexpr float kQuarterTurn = 1.5707964f;
constexpr float kEighthTurn = 0.7853982f;

struct FillCase {
  const char* name;
  std::vector<Op> ops;
  CGRect rect;
  int filledX, filledY;  // one pixel the case must fill, worked out by hand
  int emptyX, emptyY;    // and one it must leave alone
};

TEST(QuartzFill, TransformedRectanglesLandWherePredicted) {
  const FillCase cases[] = {
      // Bottom-left origin, y up: the rectangle sits on the port's last rows.
      {"identity", {}, CGRectMake(2, 1, 10, 6), 4, 37, 4, 2},
      // Turned about the origin first, then moved: its middle lands near (29.4, 7.7).
      {"translate then rotate", {{Op::Translate, 28, 2}, {Op::Rotate, kEighthTurn, 0}}, CGRectMake(0, 0, 10, 6),
       29, 32, 19, 13},
      // Moved first, then the whole plane turns about the origin: its middle swings to (19.8, 26.9).
      {"rotate then translate", {{Op::Rotate, kEighthTurn, 0}, {Op::Translate, 28, 2}}, CGRectMake(0, 0, 10, 6),
       19, 13, 29, 32},
      // A bar along +x turned by a positive angle points up (+y), not down.
      {"counter-clockwise", {{Op::Translate, 20, 20}, {Op::Rotate, kQuarterTurn, 0}}, CGRectMake(0, -3, 15, 6),
       20, 10, 20, 30},
      {"half turn", {{Op::Translate, 20, 20}, {Op::Rotate, 2 * kQuarterTurn, 0}}, CGRectMake(0, -3, 15, 6), 10, 20,
       30, 20},
  };
  for (const FillCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    World world(k32ARGBPixelFormat, 40, 40);
    {
      Context c(world.gw);
      Apply(c, fc.ops);
      CGContextSetRGBFillColor(c, 1, 0, 0, 1);
      CGContextFillRect(c, fc.rect);
    }
    EXPECT_EQ(world.At(fc.filledX, fc.filledY), kRed);
    EXPECT_EQ(world.At(fc.emptyX, fc.emptyY), kBackground);
    EXPECT_GT(ExpectCoverage(world, fc.ops, fc.rect, kRed), 10);
  }
}

TEST(QuartzFill, TranslucentGrayBlendsSourceOverAndHugeShapesAreClipped) {
  World world(k32ARGBPixelFormat, 8, 8, 0xFF000000);
  {
    Context c(world.gw);
    CGContextSetGrayFillColor(c, 1.0f, 0.5f);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 8));
    // Far larger than any port and turned: every pixel is covered, nothing overflows.
    CGContextSaveGState(c);
    CGContextRotateCTM(c, 0.3f);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(-1e7f, -1e7f, 2e7f, 2e7f));
    CGContextRestoreGState(c);
    CGContextSetGrayFillColor(c, 1.0f, 0.5f);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 8));
  }
  // Half white over opaque blue.
  const UInt32 p = world.At(1, 1);
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(double((p >> 16) & 0xFF), 128, 1);
  EXPECT_NEAR(double((p >> 8) & 0xFF), 128, 1);
  EXPECT_NEAR(double(p & 0xFF), 255, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) EXPECT_EQ(world.At(x, y), 0xFF0000FFu);
}

TEST(QuartzState, RestoreBringsBackTheMatchingSave) {
  World world(k32ARGBPixelFormat, 10, 10);
  Context c(world.gw);
  auto expectCTM = [&](float a, float b, float cc, float d, float tx, float ty) {
    const CGAffineTransform m = CGContextGetCTM(c);
    EXPECT_NEAR(m.a, a, 1e-6);
    EXPECT_NEAR(m.b, b, 1e-6);
    EXPECT_NEAR(m.c, cc, 1e-6);
    EXPECT_NEAR(m.d, d, 1e-6);
    EXPECT_NEAR(m.tx, tx, 1e-4);
    EXPECT_NEAR(m.ty, ty, 1e-4);
  };
  expectCTM(1, 0, 0, 1, 0, 0);
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 5, 6);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextSaveGState(c);
  CGContextRotateCTM(c, kQuarterTurn);
  CGContextScaleCTM(c, 2, 3);
  // Scale acts first, then the turn, then the move: (1, 0) → (2, 0) → (0, 2) → (5, 8).
  expectCTM(0, 2, -3, 0, 5, 6);
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextRestoreGState(c);
  expectCTM(1, 0, 0, 1, 5, 6);
  CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // the red of the first save's scope
  CGContextRestoreGState(c);
  expectCTM(1, 0, 0, 1, 0, 0);
  CGContextRestoreGState(c);  // nothing saved: no change
  CGContextTranslateCTM(c, 1, 1);
  CGContextRestoreGState(c);
  expectCTM(1, 0, 0, 1, 1, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 1, 1));  // fill colour is back to the initial black
  EXPECT_EQ(world.At(5, 10 - 7), kRed);
  EXPECT_EQ(world.At(1, 10 - 2), 0xFF000000u);
  EXPECT_EQ(world.At(0, 9), kBackground);
}

TEST(QuartzImage, DrawnUprightWithHardBlocksAtTenTimes) {
  // 2 × 2: first row red, green; second row blue, white.
  const UInt32 colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  const std::vector<UInt8> bytes = Bytes32({colors[0], colors[1], colors[2], colors[3]});
  for (bool interpolate : {false, true}) {
    SCOPED_TRACE(interpolate ? "bilinear" : "nearest");
    World world(k32ARGBPixelFormat, 24, 24);
    CGImageRef image = MakeImage(bytes, 2, 2, 32, interpolate);
    {
      Context c(world.gw);
      CGContextDrawImage(c, CGRectMake(2, 2, 20, 20), image);
    }
    CGImageRelease(image);
    // Port rows 2..21 hold the image, its first row on top, at the larger y.
    EXPECT_EQ(world.At(1, 1), kBackground);
    EXPECT_EQ(world.At(22, 22), kBackground);
    const UInt32 between = world.At(11, 6);  // last column of the red block, near the green one
    if (!interpolate) {
      EXPECT_EQ(between, colors[0]);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(world.At(2 + x, 2 + y), colors[(y / 10) * 2 + x / 10]) << x << "," << y;
    } else {
      // Smooth sampling blends red into green across the middle instead of stepping.
      EXPECT_GT((between >> 16) & 0xFF, 80u);
      EXPECT_GT((between >> 8) & 0xFF, 80u);
      EXPECT_GT((world.At(6, 17) & 0xFF), 200u);  // the lower left is blue
    }
  }
}

TEST(QuartzImage, TransparentPixelsLeaveTheDestinationInBothLayouts) {
  // Keyed pixels are all zero in the 32-bit layout; in the 16-bit layout only the top bit counts.
  struct Case {
    const char* name;
    std::vector<UInt8> bytes;
    size_t bitsPerPixel;
    UInt32 opaque;  // what the one opaque pixel must come out as
  };
  const Case cases[] = {
      {"32-bit", Bytes32({0x00000000, 0xFF112233, 0x00000000, 0x00000000}), 32, 0xFF112233},
      // 0x8421 is red, green and blue 1 each with the top bit set; read byte-swapped it would be
      // transparent. 0x7C1F has its top bit clear: colour without alpha draws nothing.
      {"16-bit", Bytes16({0x03E0, 0x8421, 0x7C1F, 0x0000}), 16, 0xFF080808},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    World world(k32ARGBPixelFormat, 2, 2);
    CGImageRef image = MakeImage(tc.bytes, 2, 2, tc.bitsPerPixel);
    {
      Context c(world.gw);
      CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), image);
    }
    CGImageRelease(image);
    EXPECT_EQ(world.At(0, 0), kBackground);
    EXPECT_EQ(world.At(1, 0), tc.opaque);
    EXPECT_EQ(world.At(0, 1), kBackground);
    EXPECT_EQ(world.At(1, 1), kBackground);
  }
}

// An image holds no pixels of its own, in either layout: what its provider's bytes say when it is
// drawn is what lands, onto a 32-bit port (the layer's own sampler) and a 16-bit one (pixman).
TEST(QuartzImage, IsDrawnFromItsProvidersBytesInEitherLayout) {
  struct Case {
    const char* name;
    std::vector<UInt8> first, second;
    size_t bitsPerPixel;
    OSType port;
    UInt32 firstDrawn, secondDrawn;
  };
  const Case cases[] = {
      {"32-bit onto 32-bit", Bytes32({0xFF112233}), Bytes32({0xFF445566}), 32, k32ARGBPixelFormat, 0xFF112233,
       0xFF445566},
      {"16-bit onto 32-bit", Bytes16({0x8000 | 31 << 10}), Bytes16({0x8000 | 31}), 16, k32ARGBPixelFormat, 0xFFFF0000,
       0xFF0000FF},
      {"16-bit onto 16-bit", Bytes16({0x8000 | 31 << 5}), Bytes16({0x8000 | 31 << 10 | 31}), 16, k16BE555PixelFormat,
       0xFF00FF00, 0xFFFF00FF},
      {"32-bit onto 16-bit", Bytes32({0xFFFF0000}), Bytes32({0xFF00FF00}), 32, k16BE555PixelFormat, 0xFFFF0000,
       0xFF00FF00},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<UInt8> bytes = tc.first;
    CGImageRef image = MakeImage(bytes, 1, 1, tc.bitsPerPixel);
    World world(tc.port, 3, 3);
    for (const auto& [replacement, drawn] : {std::pair{tc.first, tc.firstDrawn}, std::pair{tc.second, tc.secondDrawn}}) {
      std::copy(replacement.begin(), replacement.end(), bytes.begin());
      {
        Context c(world.gw);
        CGContextDrawImage(c, CGRectMake(0, 0, 3, 3), image);
      }
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(world.At(x, y), drawn) << x << "," << y;
    }
    CGImageRelease(image);
  }
}

TEST(QuartzImage, AlphaFirstWordsAreReadFromMemoryOrder) {
  // Bytes A, R, G, B: half-opaque premultiplied (0x40, 0x20, 0x10) over opaque black.
  const std::vector<UInt8> bytes = {0x80, 0x40, 0x20, 0x10};
  World world(k32ARGBPixelFormat, 1, 1, 0xFF000000);
  CGImageRef image = MakeImage(bytes, 1, 1, 32);
  {
    Context c(world.gw);
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 1), image);
  }
  CGImageRelease(image);
  const UInt8* out = world.Bytes();
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_NEAR(out[1], 0x40, 1);
  EXPECT_NEAR(out[2], 0x20, 1);
  EXPECT_NEAR(out[3], 0x10, 1);
}

TEST(QuartzImage, DegenerateTransformsDrawNothing) {
  const std::vector<UInt8> bytes = Bytes32({0xFFFFFFFF});
  CGImageRef image = MakeImage(bytes, 1, 1, 32);
  World world(k32ARGBPixelFormat, 4, 4);
  {
    Context c(world.gw);
    CGContextSaveGState(c);
    CGContextScaleCTM(c, 0, 0);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), image);
    CGContextRestoreGState(c);
    CGContextScaleCTM(c, 1, 0);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), image);
    CGContextDrawImage(c, CGRectMake(0, 0, 0, 4), image);
    CGContextDrawImage(c, CGRectMake(0, 0, NAN, 4), image);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
  }
  CGImageRelease(image);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(world.At(x, y), kBackground);
}

TEST(QuartzWorld16, DrawingReachesTheBigEndianWordsOnFlush) {
  // Top bit clear with colour: pixels not drawn over keep their bytes exactly.
  World world(k16BE555PixelFormat, 4, 4, 0);
  for (size_t i = 0; i < world.storage.size() * 4; i += 2) {
    world.Bytes()[i] = 0x00;
    world.Bytes()[i + 1] = 0x1F;
  }
  const std::vector<UInt8> image16 = Bytes16({0x8000 | 0x03E0, 0x0000});  // green, transparent
  CGImageRef image = MakeImage(image16, 2, 1, 16);
  Context c(world.gw);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 2, 2));   // bottom-left 2 × 2
  CGContextDrawImage(c, CGRectMake(2, 3, 2, 1), image);  // top row, right half
  CGContextFlush(c);
  auto word = [&](int x, int y) {
    const UInt8* p = world.Bytes() + y * world.rowBytes + x * 2;
    return UInt16((p[0] << 8) | p[1]);
  };
  EXPECT_EQ(word(0, 3), 0xFC00);
  EXPECT_EQ(word(1, 2), 0xFC00);
  EXPECT_EQ(word(2, 0), 0x83E0);
  EXPECT_EQ(word(3, 0), 0x001F);  // under the transparent pixel
  EXPECT_EQ(word(2, 3), 0x001F);
  EXPECT_EQ(word(0, 0), 0x001F);
  // Drawing after the flush reaches the words on release.
  CGContextFillRect(c, CGRectMake(3, 0, 1, 1));
  EXPECT_EQ(word(3, 3), 0x001F);
  CGContextRelease(c.c);
  c.c = nullptr;
  EXPECT_EQ(word(3, 3), 0xFC00);
  CGImageRelease(image);
}

int gReleaseCalls = 0;
const void* gReleasedData = nullptr;
size_t gReleasedSize = 0;
void* gReleasedInfo = nullptr;

void CountRelease(void* info, const void* data, size_t size) {
  ++gReleaseCalls;
  gReleasedInfo = info;
  gReleasedData = data;
  gReleasedSize = size;
}

TEST(QuartzProvider, ReleaseCallbackRunsOnceWhenTheLastHolderLetsGo) {
  static UInt8 pixels[16];
  int tag = 0;
  gReleaseCalls = 0;
  CGDataProviderRef provider = CGDataProviderCreateWithData(&tag, pixels, sizeof pixels, CountRelease);
  ASSERT_NE(provider, nullptr);
  CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, nullptr, kCGImageAlphaPremultipliedFirst, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  CGDataProviderRelease(provider);
  EXPECT_EQ(gReleaseCalls, 0);  // the image still holds it
  CGImageRelease(image);
  EXPECT_EQ(gReleaseCalls, 1);
  EXPECT_EQ(gReleasedInfo, &tag);
  EXPECT_EQ(gReleasedData, pixels);
  EXPECT_EQ(gReleasedSize, sizeof pixels);

  gReleaseCalls = 0;
  provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof pixels, CountRelease);
  CGDataProviderRelease(provider);
  EXPECT_EQ(gReleaseCalls, 1);
  CGDataProviderRelease(nullptr);
  CGImageRelease(nullptr);
  CGColorSpaceRelease(nullptr);
  CGContextRelease(nullptr);
  EXPECT_EQ(gReleaseCalls, 1);
}

TEST(QuartzProvider, LayoutsOtherThanTheProgramsGiveNoImage) {
  alignas(4) static UInt8 pixels[64];
  gReleaseCalls = 0;
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof pixels, CountRelease);
  struct Case {
    const char* name;
    size_t width, height, bpc, bpp, rowBytes;
    CGBitmapInfo info;
    bool withProvider;
    bool made;
  };
  const Case cases[] = {
      {"32-bit", 4, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst, true, true},
      {"16-bit", 4, 4, 5, 16, 8, kCGImageAlphaPremultipliedFirst, true, true},
      {"32-bit big-endian stated", 4, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, true,
       true},
      {"24 bits a pixel", 4, 4, 8, 24, 12, kCGImageAlphaPremultipliedFirst, true, false},
      {"16 bits a component", 2, 2, 16, 64, 16, kCGImageAlphaPremultipliedFirst, true, false},
      {"5 bits in 32", 4, 4, 5, 32, 16, kCGImageAlphaPremultipliedFirst, true, false},
      {"alpha last", 4, 4, 8, 32, 16, kCGImageAlphaPremultipliedLast, true, false},
      {"no alpha", 4, 4, 8, 32, 16, kCGImageAlphaNoneSkipFirst, true, false},
      {"straight alpha", 4, 4, 8, 32, 16, kCGImageAlphaFirst, true, false},
      {"little-endian words", 4, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, true,
       false},
      {"row too short", 4, 4, 8, 32, 15, kCGImageAlphaPremultipliedFirst, true, false},
      {"provider too small", 4, 5, 8, 32, 16, kCGImageAlphaPremultipliedFirst, true, false},
      {"rows overflow the size", 4, size_t(1) << 62, 8, 32, 16, kCGImageAlphaPremultipliedFirst, true, false},
      {"empty", 0, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst, true, false},
      {"no provider", 4, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst, false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CGImageRef image = CGImageCreate(tc.width, tc.height, tc.bpc, tc.bpp, tc.rowBytes, nullptr, tc.info,
                                     tc.withProvider ? provider : nullptr, nullptr, false, kCGRenderingIntentDefault);
    EXPECT_EQ(image != nullptr, tc.made);
    CGImageRelease(image);
  }
  EXPECT_EQ(gReleaseCalls, 0);
  CGDataProviderRelease(provider);
  EXPECT_EQ(gReleaseCalls, 1);
}

std::vector<Rect> gFlushed;
void RecordFlush(GrafPtr, const Rect& dirty, const PortSpan*) { gFlushed.push_back(dirty); }

bool SameRect(const Rect& r, int left, int top, int right, int bottom) {
  return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

TEST(QuartzFlush, ReportsEachBandOfDrawnRowsInTopLeftCoordinates) {
  World world(k32ARGBPixelFormat, 10, 10);
  world.gw->flushProc = RecordFlush;
  gFlushed.clear();
  Context c(world.gw);
  CGContextFlush(c);
  EXPECT_TRUE(gFlushed.empty());  // nothing drawn yet
  CGContextFillRect(c, CGRectMake(1, 1, 2, 3));  // columns 1..2, rows 6..8
  CGContextFillRect(c, CGRectMake(6, 8, 1, 1));  // column 6, row 1
  CGContextFillRect(c, CGRectMake(5, 3, 2, 1));  // columns 5..6, row 6: joins the first band
  CGContextFlush(c);
  ASSERT_EQ(gFlushed.size(), 2u);
  EXPECT_TRUE(SameRect(gFlushed[0], 6, 1, 7, 2));
  EXPECT_TRUE(SameRect(gFlushed[1], 1, 6, 7, 9));
  // Drawing partly outside the port reports only what lies inside.
  const std::vector<UInt8> bytes = Bytes32({0xFFFFFFFF});
  CGImageRef image = MakeImage(bytes, 1, 1, 32);
  CGContextDrawImage(c, CGRectMake(8, -5, 10, 7), image);
  CGImageRelease(image);
  CGContextFlush(c);
  ASSERT_EQ(gFlushed.size(), 3u);
  EXPECT_TRUE(SameRect(gFlushed[2], 8, 8, 10, 10));
  CGContextFlush(c);
  EXPECT_EQ(gFlushed.size(), 3u);
}

// A context released with drawing it never flushed leaves nothing behind for the next context
// made, on the same port or another of any height: that one's flush sends only what it drew.
TEST(QuartzFlush, WhatAReleasedContextNeverFlushedIsNotSentByTheNext) {
  struct Case {
    const char* name;
    int firstHeight, secondHeight;
  };
  const Case cases[] = {{"the same height", 20, 20}, {"a shorter port", 20, 6}, {"a taller port", 6, 20}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    {
      World first(k32ARGBPixelFormat, 10, tc.firstHeight);
      first.gw->flushProc = RecordFlush;
      Context c(first.gw);
      CGContextSetGrayFillColor(c, 1, 1);
      CGContextFillRect(c, CGRectMake(0, 0, 10, tc.firstHeight));  // every row, never flushed
    }
    World second(k32ARGBPixelFormat, 10, tc.secondHeight);
    second.gw->flushProc = RecordFlush;
    gFlushed.clear();
    Context c(second.gw);
    CGContextSetGrayFillColor(c, 1, 1);
    CGContextFillRect(c, CGRectMake(2, tc.secondHeight - 3, 3, 1));  // row 2, columns 2..4
    CGContextFlush(c);
    ASSERT_EQ(gFlushed.size(), 1u);
    EXPECT_TRUE(SameRect(gFlushed[0], 2, 2, 5, 3));
  }
}

TEST(QuartzFlush, ARunOfRowsIsCutWhereItsColumnsMoveAway) {
  World world(k32ARGBPixelFormat, 200, 20);
  world.gw->flushProc = RecordFlush;
  gFlushed.clear();
  Context c(world.gw);
  CGContextFillRect(c, CGRectMake(0, 10, 10, 10));   // columns 0..9, rows 0..9
  CGContextFillRect(c, CGRectMake(150, 0, 10, 8));   // columns 150..159, rows 12..19
  CGContextFillRect(c, CGRectMake(4, 8, 10, 2));     // columns 4..13, rows 10..11: a few columns on
  CGContextFlush(c);
  // One rectangle over all the rows would send the 140 columns between the figures for nothing.
  ASSERT_EQ(gFlushed.size(), 2u);
  EXPECT_TRUE(SameRect(gFlushed[0], 0, 0, 14, 12));
  EXPECT_TRUE(SameRect(gFlushed[1], 150, 12, 160, 20));
}

TEST(QuartzFlush, AnOpaqueFillReportsOnlyThePixelsItChanged) {
  World world(k32ARGBPixelFormat, 40, 10);
  world.gw->flushProc = RecordFlush;
  Context c(world.gw);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 40, 10));
  CGContextFlush(c);
  // Two marks on the black: a white pixel and a grey run across a block boundary.
  CGContextSetGrayFillColor(c, 1, 1);
  CGContextFillRect(c, CGRectMake(3, 8, 1, 1));  // row 1
  CGContextSetGrayFillColor(c, 0.5, 1);
  CGContextFillRect(c, CGRectMake(14, 4, 20, 1));  // row 5, columns 14..33
  CGContextFlush(c);
  gFlushed.clear();
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 40, 10));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(world.At(x, y), 0xFF000000u) << x << ", " << y;
  }
  CGContextFlush(c);
  // Rows 1 and 5 changed, in blocks of whole runs at the least: the rest was black already.
  ASSERT_EQ(gFlushed.size(), 2u);
  EXPECT_EQ(gFlushed[0].top, 1);
  EXPECT_EQ(gFlushed[0].bottom, 2);
  EXPECT_LE(gFlushed[0].left, 3);
  EXPECT_GE(gFlushed[0].right, 4);
  EXPECT_EQ(gFlushed[1].top, 5);
  EXPECT_EQ(gFlushed[1].bottom, 6);
  EXPECT_LE(gFlushed[1].left, 14);
  EXPECT_GE(gFlushed[1].right, 34);
  // The same fill again changes nothing and reports nothing.
  gFlushed.clear();
  CGContextFillRect(c, CGRectMake(0, 0, 40, 10));
  CGContextFlush(c);
  EXPECT_TRUE(gFlushed.empty());
}

// A row's span after any run of additions covers every column added, and its gap none of them.
// Added left to right and apart, the gap is the widest space between them (if kMinGap or more).
TEST(QuartzSpan, TheGapIsARunOfColumnsNothingAddedCovers) {
  constexpr int kWidth = 300;
  unsigned seed = 12345;
  auto next = [&seed](int below) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % unsigned(below));
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const bool inOrder = trial % 2 == 1;
    quartz::Span row;
    std::vector<bool> added(kWidth, false);
    const int count = 1 + next(6);
    for (int k = 0, from = 0; k < count; ++k) {
      int x1 = next(kWidth), x2 = std::min(kWidth, x1 + 1 + next(120));
      if (inOrder) {
        x1 = std::min(kWidth - 1, from + 1 + next(60));
        x2 = std::min(kWidth, x1 + 1 + next(30));
        from = x2;
      }
      quartz::AddColumns(row, x1, x2);
      for (int x = x1; x < x2; ++x) added[size_t(x)] = true;
    }
    int first = kWidth, last = 0, widest = 0;
    for (int x = 0; x < kWidth; ++x) {
      if (added[size_t(x)]) first = std::min(first, x), last = x + 1;
    }
    for (int x = first, run = 0; x < last; ++x) {
      run = added[size_t(x)] ? 0 : run + 1;
      widest = std::max(widest, run);
    }
    SCOPED_TRACE(trial);
    ASSERT_EQ(row.x1, first);
    ASSERT_EQ(row.x2, last);
    const int gap = std::max(0, row.gapX2 - row.gapX1);
    if (gap > 0) {
      ASSERT_GE(gap, quartz::kMinGap);
      ASSERT_GT(row.gapX1, row.x1);
      ASSERT_LT(row.gapX2, row.x2);
      for (int x = row.gapX1; x < row.gapX2; ++x) ASSERT_FALSE(added[size_t(x)]) << x;
    }
    if (inOrder) {
      ASSERT_EQ(gap, widest >= quartz::kMinGap ? widest : 0);
    }
  }
  // In order, apart: the widest space between is the gap, and what lands in it cuts it.
  quartz::Span row;
  quartz::AddColumns(row, 0, 10);
  quartz::AddColumns(row, 40, 50);
  quartz::AddColumns(row, 200, 210);
  EXPECT_EQ(row.gapX1, 50);
  EXPECT_EQ(row.gapX2, 200);
  quartz::AddColumns(row, 90, 100);
  EXPECT_EQ(row.gapX1, 100);
  EXPECT_EQ(row.gapX2, 200);
  quartz::AddColumns(row, 100, 200);
  EXPECT_LE(row.gapX2, row.gapX1);  // the other spaces left are narrower than the gap kept
}

std::vector<PortSpan> gFlushedRows;
void RecordRows(GrafPtr, const Rect& dirty, const PortSpan* rows) {
  gFlushedRows.assign(rows, rows + (dirty.bottom - dirty.top));
}

TEST(QuartzFlush, TheColumnsBetweenFiguresApartOnARowAreLeftOut) {
  World world(k32ARGBPixelFormat, 200, 4);
  world.gw->flushProc = RecordRows;
  Context c(world.gw);
  CGContextSetGrayFillColor(c, 1, 1);
  CGContextFillRect(c, CGRectMake(10, 0, 20, 4));
  CGContextFillRect(c, CGRectMake(150, 0, 10, 4));
  CGContextFlush(c);
  ASSERT_EQ(gFlushedRows.size(), 4u);
  for (const PortSpan& s : gFlushedRows) {
    EXPECT_EQ(s.x1, 10);
    EXPECT_EQ(s.x2, 160);
    EXPECT_EQ(s.gapX1, 30);
    EXPECT_EQ(s.gapX2, 150);
  }
}

TEST(QuartzContext, PortsItCannotDrawIntoGiveAnError) {
  CGContextRef c = reinterpret_cast<CGContextRef>(1);
  EXPECT_NE(CreateCGContextForPort(nullptr, &c), noErr);
  EXPECT_EQ(c, nullptr);

  World world(k32ARGBPixelFormat, 2, 2);
  GrafPort odd = *world.gw;
  odd.pixMap.pixelFormat = 'RGBA';
  c = reinterpret_cast<CGContextRef>(1);
  EXPECT_NE(CreateCGContextForPort(&odd, &c), noErr);
  EXPECT_EQ(c, nullptr);
  odd = *world.gw;
  odd.pixMap.pixelSize = 16;  // a 32-bit format claiming 16 bits a pixel
  EXPECT_NE(CreateCGContextForPort(&odd, &c), noErr);
  EXPECT_EQ(c, nullptr);
  odd = *world.gw;
  odd.pixMap.baseAddr = nullptr;
  EXPECT_NE(CreateCGContextForPort(&odd, &c), noErr);
  EXPECT_EQ(c, nullptr);
}

TEST(QuartzContext, OddStridesAreDrawnThroughACopy) {
  // Rows 13 bytes apart, starting one byte into the buffer: pixman cannot address these in place.
  std::vector<UInt8> buffer(1 + 13 * 3, 0x55);
  GWorldPtr gw = nullptr;
  Rect bounds;
  SetRect(&bounds, 0, 0, 3, 3);
  ASSERT_EQ(QTNewGWorldFromPtr(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer.data() + 1, 13), noErr);
  {
    Context c(gw);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(1, 1, 1, 1));
  }
  EXPECT_EQ(quickdraw::ReadPixelARGB(gw, 1, 1), kRed);
  EXPECT_EQ(quickdraw::ReadPixelARGB(gw, 0, 1), 0x55555555u);
  EXPECT_EQ(buffer[0], 0x55);
  EXPECT_EQ(buffer[13], 0x55);  // the pad byte at the end of the first row
  DisposeGWorld(gw);
}

}  // namespace
