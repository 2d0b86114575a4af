// The importers: each decoder against committed fixtures, the drawing paths, bad input.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <sys/wait.h>
#include <zlib.h>

#include "platform/appleevents/appleevents.h"
#include "platform/dialogs/progress.h"
#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/process/process.h"
#include "platform/importers/decoder.h"
#include "platform/importers/importers.h"
#include "platform/importers/quicklook.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/test_hooks.h"
#include "tests/support/large_png.h"
#include "tests/support/support.h"

namespace {

std::string Fixture(const std::string& name) {
  return testing_support::SourcePath("tests/fixtures/pictures/" + name);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ExtensionOf(const std::string& name) { return name.substr(name.rfind('.') + 1); }

// `pixels` (`width` x `height`, in TurboJPEG's `pixelFormat`) as a JPEG file; empty if TurboJPEG
// could not make it.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int pixelFormat,
                                int sampling, int quality, int flags) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> jpeg;
  if (tjCompress2(tj, pixels.data(), width, 0, height, pixelFormat, &out, &size, sampling, quality, flags) == 0)
    jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// A world with its own buffer, released with it.
struct World {
  GWorldPtr gw = nullptr;
  Ptr buffer = nullptr;
  World(int width, int height, OSType format) {
    long rowBytes = quickdraw::MinRowBytes(format, width);
    buffer = NewPtrClear(rowBytes * height);
    Rect r;
    SetRect(&r, 0, 0, short(width), short(height));
    QTNewGWorldFromPtr(&gw, format, &r, nullptr, nullptr, 0, buffer, rowBytes);
  }
  ~World() {
    DisposeGWorld(gw);
    DisposePtr(buffer);
  }
  UInt32 Pixel(int x, int y) const { return quickdraw::ReadPixelARGB(gw, x, y); }
  UInt16 Raw16(int x, int y) const {
    const auto* p = reinterpret_cast<const UInt8*>(buffer) + y * gw->pixMap.rowBytes + x * 2;
    return UInt16((p[0] << 8) | p[1]);
  }
};

struct Decoded {
  OSErr openErr = -1;
  ComponentResult drawErr = -1;
  int width = 0, height = 0, depth = 0;
  CodecType cType = 0;
  std::vector<UInt32> pixels;  // 0xAARRGGBB, top row first
  UInt32 At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Through the file API, the way the program loads pictures.
Decoded DecodeFile(const std::string& path) {
  Decoded d;
  FSSpec file;
  if (files::MakeFSSpec(path, &file) != noErr) return d;
  ComponentInstance gi = nullptr;
  d.openErr = GetGraphicsImporterForFile(&file, &gi);
  if (d.openErr != noErr) return d;
  Rect bounds;
  EXPECT_EQ(GraphicsImportGetNaturalBounds(gi, &bounds), noErr);
  ImageDescriptionHandle desc = nullptr;
  EXPECT_EQ(GraphicsImportGetImageDescription(gi, &desc), noErr);
  d.width = bounds.right - bounds.left;
  d.height = bounds.bottom - bounds.top;
  d.depth = (**desc).depth;
  d.cType = (**desc).cType;
  EXPECT_EQ((**desc).width, d.width);
  EXPECT_EQ((**desc).height, d.height);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  World world(d.width, d.height, k32ARGBPixelFormat);
  EXPECT_EQ(GraphicsImportSetGWorld(gi, world.gw, nullptr), noErr);
  d.drawErr = GraphicsImportDraw(gi);
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) d.pixels.push_back(world.Pixel(x, y));
  }
  CloseComponent(gi);
  return d;
}

int Distance(UInt32 a, UInt32 b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    if (d > most) most = d;
  }
  return most;
}

struct Probe {
  int x, y;
  UInt32 argb;
};

struct Case {
  const char* file;
  CodecType cType;
  int width, height, depth;
  int tolerance;  // per channel
  std::vector<Probe> probes;
};

const UInt32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000,
             kNearGreen = 0xFF01FE00, kGrey = 0xFF808080, kYellow = 0xFFFFFF00;
const std::vector<Probe> kPattern = {{0, 0, kRed},   {1, 0, kGreen},     {2, 0, kBlue}, {3, 0, kWhite},
                                     {0, 1, kBlack}, {1, 1, kNearGreen}, {2, 1, kGrey}, {3, 1, kYellow}};
const std::vector<Probe> kQuad = {{4, 4, kRed}, {12, 4, kGreen}, {4, 12, kBlue}, {12, 12, kWhite}};
const std::vector<Probe> kAlphaRow = {{0, 0, 0x8000FF00}, {1, 0, 0x00FF0000}, {2, 0, 0xFF0A141E}, {3, 0, 0x0000FF00}};
const std::vector<Probe> kGreyRow = {{0, 0, 0xFF000000}, {1, 0, 0xFF555555}, {2, 0, 0xFFAAAAAA}, {3, 0, 0xFFFFFFFF}};

UInt32 Stripe(int x, int y) {
  return 0xFF000000u | UInt32((x * 37) % 256) << 16 | UInt32((y * 53) % 256) << 8 | UInt32(((x + y) * 11) % 256);
}
std::vector<Probe> StripeProbes(int w, int h) {
  std::vector<Probe> probes;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) probes.push_back({x, y, Stripe(x, y)});
  }
  return probes;
}

// Palette fixtures: index i of a 2^bits palette is (i * 255 / (2^bits - 1), 0, 255 - that).
std::vector<Probe> PaletteProbes(int bits) {
  std::vector<Probe> probes;
  int top = (1 << bits) - 1;
  for (int i = 0; i < 8; ++i) {
    UInt32 r = UInt32((i % (1 << bits)) * 255 / top);
    probes.push_back({i % 4, i / 4, 0xFF000000u | r << 16 | (255 - r)});
  }
  return probes;
}

std::vector<Case> Cases() {
  return {
      // PNG: every colour type, the bit depths, tRNS, 16-bit channels, interlacing.
      {"rgb8.png", 'png ', 4, 2, 24, 0, kPattern},
      {"rgb16.png", 'png ', 4, 2, 24, 0, kPattern},
      {"rgba8.png", 'png ', 4, 1, 32, 0, kAlphaRow},
      {"palette1.png", 'png ', 4, 2, 1, 0, PaletteProbes(1)},
      {"palette2.png", 'png ', 4, 2, 2, 0, PaletteProbes(2)},
      {"palette4.png", 'png ', 4, 2, 4, 0, PaletteProbes(4)},
      {"palette8.png", 'png ', 4, 2, 8, 0, PaletteProbes(8)},
      {"palette_trns.png", 'png ', 3, 1, 2, 0, {{0, 0, kRed}, {1, 0, 0x0000FF00}, {2, 0, kBlue}}},
      {"rgb_trns.png", 'png ', 4, 2, 24, 0, {{0, 0, kRed}, {2, 0, 0x000000FF}, {3, 1, kYellow}}},
      {"grey1.png", 'png ', 4, 1, 33, 0, {{0, 0, kBlack}, {1, 0, kBlack}, {2, 0, kWhite}, {3, 0, kWhite}}},
      {"grey2.png", 'png ', 4, 1, 34, 0, kGreyRow},
      {"grey4.png", 'png ', 4, 1, 36, 0, kGreyRow},
      {"grey8.png", 'png ', 4, 1, 40, 0, kGreyRow},
      {"grey16.png", 'png ', 4, 1, 40, 0, kGreyRow},
      {"grey_alpha.png", 'png ', 2, 1, 32, 0, {{0, 0, 0xFFC8C8C8}, {1, 0, 0x00646464}}},
      {"stripes.png", 'png ', 13, 11, 24, 0, StripeProbes(13, 11)},
      {"stripes_interlaced.png", 'png ', 13, 11, 24, 0, StripeProbes(13, 11)},
      // JPEG: baseline, progressive, grey, CMYK.
      {"quad.jpg", 'jpeg', 16, 16, 24, 10, kQuad},
      {"quad_progressive.jpg", 'jpeg', 16, 16, 24, 10, kQuad},
      {"quad_grey.jpg", 'jpeg', 16, 16, 40, 10,
       {{4, 4, 0xFF4C4C4C}, {12, 4, 0xFF969696}, {4, 12, 0xFF1D1D1D}, {12, 12, kWhite}}},
      {"quad_cmyk.jpg", 'jpeg', 16, 16, 24, 24, kQuad},
      // GIF: transparency, interlacing, a frame placed on a larger screen.
      {"pattern.gif", 'gif ', 4, 2, 3, 0,
       {{0, 0, kRed}, {1, 0, kGreen}, {3, 0, 0x00FFFFFF}, {1, 1, kNearGreen}, {3, 1, kYellow}}},
      {"stripes.gif", 'gif ', 5, 20, 7, 0, StripeProbes(5, 20)},
      {"stripes_interlaced.gif", 'gif ', 5, 20, 7, 0, StripeProbes(5, 20)},
      {"offset.gif", 'gif ', 8, 5, 3, 0,
       {{0, 0, 0}, {7, 4, 0}, {2, 1, kRed}, {3, 1, kGreen}, {5, 1, 0x00FFFFFF}, {5, 2, kYellow}, {1, 1, 0}}},
      // TIFF: compressions, byte orders, 16-bit, tiles, grey, palette, unassociated alpha.
      {"rgb8.tif", 'tiff', 4, 2, 24, 0, kPattern},
      {"rgb8_lzw.tif", 'tiff', 4, 2, 24, 0, kPattern},
      {"rgb8_deflate.tif", 'tiff', 4, 2, 24, 0, kPattern},
      {"rgb8_big.tif", 'tiff', 4, 2, 24, 0, kPattern},
      {"rgb16.tif", 'tiff', 4, 2, 24, 0, kPattern},
      {"stripes_tiled.tif", 'tiff', 13, 11, 24, 0, StripeProbes(13, 11)},
      {"grey8.tif", 'tiff', 4, 1, 40, 0, kGreyRow},
      {"palette8.tif", 'tiff', 4, 2, 8, 0, PaletteProbes(8)},
      {"rgba8.tif", 'tiff', 4, 1, 32, 0, {{0, 0, 0x8000FF00}, {1, 0, 0}, {2, 0, 0xFF0A141E}, {3, 0, 0}}},
      // WebP: lossless with and without alpha, lossy.
      {"rgb_lossless.webp", 'webp', 4, 2, 24, 0, kPattern},
      {"rgba_lossless.webp", 'webp', 4, 1, 32, 0, kAlphaRow},
      {"quad_lossy.webp", 'webp', 16, 16, 24, 12, kQuad},
      // BMP: every bit count, both row orders, padding, bit fields, RLE, the old core header.
      {"rgb24.bmp", 'bmp ', 4, 2, 24, 0, kPattern},
      {"rgb24_topdown.bmp", 'bmp ', 4, 2, 24, 0, kPattern},
      {"rgb24_convert.bmp", 'bmp ', 4, 2, 24, 0, kPattern},
      {"rgb24_padded.bmp", 'bmp ', 3, 2, 24, 0,
       {{0, 0, kRed}, {1, 0, kGreen}, {2, 0, kBlue}, {0, 1, kBlack}, {1, 1, kNearGreen}, {2, 1, kGrey}}},
      {"rgb32.bmp", 'bmp ', 4, 2, 32, 0, kPattern},
      {"pal8.bmp", 'bmp ', 4, 2, 8, 0, kPattern},
      {"pal8_core.bmp", 'bmp ', 4, 2, 8, 0, kPattern},
      {"pal4.bmp", 'bmp ', 4, 2, 4, 0, kPattern},
      {"pal1.bmp", 'bmp ', 4, 2, 1, 0,
       {{0, 0, kBlack}, {1, 0, kWhite}, {2, 0, kBlack}, {3, 0, kWhite}, {0, 1, kWhite}, {1, 1, kBlack}}},
      {"rgb555.bmp", 'bmp ', 4, 2, 16, 0,
       {{0, 0, kRed}, {1, 0, kGreen}, {2, 0, kBlue}, {1, 1, kGreen}, {2, 1, 0xFF848484}, {3, 1, kYellow}}},
      {"rgb565.bmp", 'bmp ', 4, 2, 16, 0, {{0, 0, kRed}, {1, 0, kGreen}, {2, 1, 0xFF848284}, {3, 1, kYellow}}},
      {"argb32_v5.bmp", 'bmp ', 4, 1, 32, 0, kAlphaRow},
      {"rle8.bmp", 'bmp ', 6, 3, 8, 0,
       {{0, 2, kRed}, {2, 2, kRed}, {3, 2, kGreen}, {4, 2, kBlue}, {5, 2, kWhite}, {0, 1, kBlack}, {1, 1, kBlack},
        {2, 1, 0}, {5, 1, 0}, {0, 0, 0}, {3, 0, 0}, {4, 0, kNearGreen}, {5, 0, kNearGreen}}},
      {"rle4.bmp", 'bmp ', 6, 2, 4, 0,
       {{0, 1, kGreen}, {1, 1, kBlue}, {4, 1, kGreen}, {5, 1, kWhite}, {0, 0, kBlack}, {1, 0, kNearGreen},
        {3, 0, kYellow}, {4, 0, kRed}, {5, 0, kGreen}}},
  };
}

TEST(ImportersTest, EachFixtureDecodesToItsKnownPixels) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.file);
    Decoded d = DecodeFile(Fixture(c.file));
    ASSERT_EQ(d.openErr, noErr);
    EXPECT_EQ(d.drawErr, noErr);
    EXPECT_EQ(d.cType, c.cType);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.depth, c.depth);
    if (d.width != c.width || d.height != c.height) continue;
    for (const Probe& p : c.probes) {
      EXPECT_LE(Distance(d.At(p.x, p.y), p.argb), c.tolerance)
          << "at (" << p.x << ", " << p.y << "): " << std::hex << d.At(p.x, p.y) << " expected " << p.argb;
    }
  }
}

// Content decides, whatever the name says; the name decides only when the content is unknown.
// The libraries read the file through buffers of their own: a file whose markers, extensions or
// ancillary chunks run across many of those buffers draws as the same picture without them.
TEST(ImportersTest, DataPassedOverAcrossTheReadersBuffersLeavesThePictureAsItWas) {
  auto be32 = [](std::vector<uint8_t>* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b->push_back(uint8_t(v >> shift));
  };
  // Three APP15 segments of the largest length: skipped past the source's buffer each time.
  std::vector<uint8_t> app;
  for (int i = 0; i < 3; ++i) {
    app.insert(app.end(), {0xFF, 0xEF, 0xFF, 0xFF});
    app.insert(app.end(), 65533, uint8_t(i + 1));
  }
  // A comment extension of 800 full blocks before the frame: read a block at a time.
  std::vector<uint8_t> comment = {0x21, 0xFE};
  for (int i = 0; i < 800; ++i) {
    comment.push_back(255);
    comment.insert(comment.end(), 255, uint8_t('a' + i % 26));
  }
  comment.push_back(0);
  // A private ancillary chunk of 200 KB after the header, with its CRC.
  std::vector<uint8_t> chunk;
  be32(&chunk, 200000);
  std::vector<uint8_t> body = {'p', 'r', 'V', 't'};
  body.insert(body.end(), 200000, 0x5A);
  chunk.insert(chunk.end(), body.begin(), body.end());
  be32(&chunk, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  struct Case {
    const char* fixture;
    size_t at;  // where the padding goes
    const std::vector<uint8_t>* padding;
  } cases[] = {{"quad.jpg", 2, &app}, {"quad_progressive.jpg", 2, &app}, {"pattern.gif", 37, &comment},
               {"rgb8.png", 33, &chunk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Decoded plain = DecodeFile(Fixture(c.fixture));
    ASSERT_EQ(plain.drawErr, noErr);
    std::vector<uint8_t> bytes = ReadBytes(Fixture(c.fixture));
    bytes.insert(bytes.begin() + long(c.at), c.padding->begin(), c.padding->end());
    const std::string path = testing_support::TempDir() + "/padded." + ExtensionOf(c.fixture);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const Decoded padded = DecodeFile(path);
    EXPECT_EQ(padded.drawErr, noErr);
    EXPECT_EQ(padded.width, plain.width);
    EXPECT_TRUE(padded.pixels == plain.pixels);
    unlink(path.c_str());
  }
}

// A WebP larger than the blocks it is fed in (lossy streams appended from the file, lossless ones
// given more of the mapping each time) decodes to what the library decodes from memory whole.
TEST(ImportersTest, AWebPFedInManyBlocksDecodesAsWhole) {
  constexpr int kSide = 700;
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  uint32_t seed = 12345;
  for (uint8_t& v : rgb) {
    seed = seed * 1103515245u + 12345u;
    v = uint8_t(seed >> 24);
  }
  struct Case {
    const char* name;
    bool lossless;
  } cases[] = {{"lossy", false}, {"lossless", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* encoded = nullptr;
    const size_t n = c.lossless ? WebPEncodeLosslessRGB(rgb.data(), kSide, kSide, kSide * 3, &encoded)
                                : WebPEncodeRGB(rgb.data(), kSide, kSide, kSide * 3, 95, &encoded);
    ASSERT_GT(n, c.lossless ? size_t(1) << 20 : size_t(256) << 10);  // more than one block
    const std::vector<uint8_t> bytes(encoded, encoded + n);
    WebPFree(encoded);
    int w = 0, h = 0;
    uint8_t* whole = WebPDecodeARGB(bytes.data(), bytes.size(), &w, &h);
    ASSERT_NE(whole, nullptr);
    const std::string path = testing_support::TempDir() + "/blocks.webp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.drawErr, noErr);
    ASSERT_EQ(d.pixels.size(), size_t(kSide) * kSide);
    int differing = 0;
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      const uint8_t* p = whole + i * 4;
      differing += d.pixels[i] != ((UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]);
    }
    EXPECT_EQ(differing, 0);
    WebPFree(whole);
    unlink(path.c_str());
  }
}

TEST(ImportersTest, ContentBeforeExtension) {
  std::vector<uint8_t> png = ReadBytes(Fixture("rgb8.png"));
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(png.data(), png.size(), "jpg", &gi), noErr);
  ImageDescriptionHandle desc = nullptr;
  ASSERT_EQ(GraphicsImportGetImageDescription(gi, &desc), noErr);
  EXPECT_EQ((**desc).cType, CodecType('png '));
  DisposeHandle(reinterpret_cast<Handle>(desc));
  CloseComponent(gi);
  // The name alone does not make a decoder take bytes it cannot read.
  std::vector<uint8_t> bmp = ReadBytes(Fixture("rgb24.bmp"));
  bmp[0] = 'X';
  EXPECT_EQ(importers::NewImporterForData(bmp.data(), bmp.size(), "bmp", &gi), cantFindHandler);
  EXPECT_EQ(gi, nullptr);
}

TEST(ImportersTest, SixteenBitWorldTruncatesChannelsAndLeavesTopBitClear) {
  std::vector<uint8_t> png = ReadBytes(Fixture("rgb8.png"));
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(png.data(), png.size(), nullptr, &gi), noErr);
  World world(4, 2, k16BE555PixelFormat);
  ASSERT_EQ(GraphicsImportSetGWorld(gi, world.gw, nullptr), noErr);
  ASSERT_EQ(GraphicsImportDraw(gi), noErr);
  const UInt16 expected[2][4] = {{0x7C00, 0x03E0, 0x001F, 0x7FFF}, {0x0000, 0x03E0, 0x4210, 0x7FE0}};
  // (1, 254, 0) truncates to (0, 31, 0): pure green in 5 bits.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(world.Raw16(x, y), expected[y][x]) << x << "," << y;
  }
  CloseComponent(gi);
}

TEST(ImportersTest, ScaleMatrixSamplesNearestAndClipsToThePort) {
  std::vector<uint8_t> png = ReadBytes(Fixture("rgb8.png"));
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(png.data(), png.size(), nullptr, &gi), noErr);
  MatrixRecord m;
  SetIdentityMatrix(&m);
  ScaleMatrix(&m, X2Fix(2.0), X2Fix(3.0), 0, 0);
  ASSERT_EQ(GraphicsImportSetMatrix(gi, &m), noErr);
  World big(9, 7, k32ARGBPixelFormat);
  ASSERT_EQ(GraphicsImportSetGWorld(gi, big.gw, nullptr), noErr);
  ASSERT_EQ(GraphicsImportDraw(gi), noErr);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(big.Pixel(x, y), kPattern[size_t((y / 3) * 4 + x / 2)].argb) << x << "," << y;
  }
  EXPECT_EQ(big.Pixel(8, 0), 0u);  // outside the scaled picture the port is untouched
  EXPECT_EQ(big.Pixel(0, 6), 0u);

  // Identity into a port smaller than the picture: the top-left corner, clipped.
  SetIdentityMatrix(&m);
  ASSERT_EQ(GraphicsImportSetMatrix(gi, &m), noErr);
  World small(2, 1, k32ARGBPixelFormat);
  ASSERT_EQ(GraphicsImportSetGWorld(gi, small.gw, nullptr), noErr);
  ASSERT_EQ(GraphicsImportDraw(gi), noErr);
  EXPECT_EQ(small.Pixel(0, 0), kRed);
  EXPECT_EQ(small.Pixel(1, 0), kGreen);

  // Rotations and skews are refused.
  m.matrix[0][1] = X2Fix(0.5);
  EXPECT_EQ(GraphicsImportSetMatrix(gi, &m), paramErr);
  CloseComponent(gi);
}

// Decoders that come back to their rows (planes one after another, overlapping rasters,
// interlaced passes) drawn shrunk, enlarged and offset: each port pixel is the full-size draw's
// pixel at the nearest picture position, as for any other decoder, though only the shown pixels
// are kept between the decoder's visits, never the picture at its own size.
TEST(ImportersTest, RevisitingDecodersDrawScaledAsTheirFullSizeSampled) {
  const std::string legacy = testing_support::SourcePath("tests/fixtures/legacy/");
  struct Scale {
    double sx, sy, ox, oy;
    int portWidth, portHeight;
  } const scales[] = {{0.4, 0.3, 0, 0, 15, 7}, {2.5, 1.5, 3, 1, 70, 40}, {1.0, 0.5, -4, 0, 30, 12}};
  for (const std::string& path : {legacy + "psd_rgba.psd", legacy + "psd_rgb_rle.psd", legacy + "pict_mixed_noheader.pict",
                                  Fixture("stripes_interlaced.png")}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    ComponentInstance gi = nullptr;
    ASSERT_EQ(importers::NewImporterForData(bytes.data(), bytes.size(), ExtensionOf(path).c_str(), &gi), noErr);
    Rect bounds;
    GraphicsImportGetNaturalBounds(gi, &bounds);
    const int w = bounds.right, h = bounds.bottom;
    World whole(w, h, k32ARGBPixelFormat);
    ASSERT_EQ(GraphicsImportSetGWorld(gi, whole.gw, nullptr), noErr);
    ASSERT_EQ(GraphicsImportDraw(gi), noErr);
    for (const Scale& s : scales) {
      for (OSType format : {k32ARGBPixelFormat, k16BE555PixelFormat}) {
        SCOPED_TRACE(std::to_string(s.sx) + " x " + std::to_string(s.sy) + (format == k32ARGBPixelFormat ? " 32" : " 16"));
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, X2Fix(s.sx), X2Fix(s.sy), 0, 0);
        m.matrix[2][0] = X2Fix(s.ox);
        m.matrix[2][1] = X2Fix(s.oy);
        ASSERT_EQ(GraphicsImportSetMatrix(gi, &m), noErr);
        World port(s.portWidth, s.portHeight, format);
        ASSERT_EQ(GraphicsImportSetGWorld(gi, port.gw, nullptr), noErr);
        ASSERT_EQ(GraphicsImportDraw(gi), noErr);
        int wrong = 0;
        for (int y = 0; y < s.portHeight; ++y) {
          for (int x = 0; x < s.portWidth; ++x) {
            // In the matrix's own 16.16 terms.
            const double px = std::floor((x + 0.5 - Fix2X(m.matrix[2][0])) / Fix2X(m.matrix[0][0]));
            const double py = std::floor((y + 0.5 - Fix2X(m.matrix[2][1])) / Fix2X(m.matrix[1][1]));
            UInt32 want = 0;  // outside the picture the port is untouched
            if (px >= 0 && px < w && py >= 0 && py < h) want = whole.Pixel(int(px), int(py));
            if (format == k16BE555PixelFormat && want != 0) {
              const UInt32 r = (want >> 19) & 31, g = (want >> 11) & 31, b = (want >> 3) & 31;
              want = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);  // no alpha at 16 bits
            }
            if (port.Pixel(x, y) != want && wrong++ < 3)
              ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << port.Pixel(x, y) << ", not " << want;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
    CloseComponent(gi);
  }
}

TEST(ImportersTest, MatrixArithmetic) {
  EXPECT_EQ(X2Fix(1.0), 0x10000);
  EXPECT_EQ(X2Fix(0.5), 0x8000);
  EXPECT_EQ(X2Fix(-2.25), -0x24000);
  EXPECT_EQ(X2Fix(1.0 / 131072.0), 1);  // half a unit rounds up
  EXPECT_EQ(X2Fix(1e12), INT32_MAX);
  EXPECT_EQ(X2Fix(-1e12), INT32_MIN);
  EXPECT_EQ(X2Fix(std::nan("")), 0);
  MatrixRecord m;
  SetIdentityMatrix(&m);
  ScaleMatrix(&m, X2Fix(2.0), X2Fix(3.0), X2Fix(10.0), X2Fix(1.0));
  EXPECT_EQ(m.matrix[0][0], X2Fix(2.0));
  EXPECT_EQ(m.matrix[1][1], X2Fix(3.0));
  EXPECT_EQ(m.matrix[2][0], X2Fix(-10.0));  // 10 stays where it is: 10 * 2 - 10
  EXPECT_EQ(m.matrix[2][1], X2Fix(-2.0));
  EXPECT_EQ(m.matrix[2][2], fixed1);
  EXPECT_EQ(m.matrix[0][1], 0);
}

TEST(ImportersTest, QualityAndNullArguments) {
  std::vector<uint8_t> png = ReadBytes(Fixture("rgb8.png"));
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(png.data(), png.size(), nullptr, &gi), noErr);
  EXPECT_EQ(GraphicsImportSetQuality(gi, codecLosslessQuality), noErr);
  EXPECT_EQ(GraphicsImportSetQuality(gi, codecLosslessQuality + 1), paramErr);
  EXPECT_EQ(GraphicsImportGetNaturalBounds(gi, nullptr), paramErr);
  EXPECT_EQ(GraphicsImportDraw(nullptr), paramErr);
  EXPECT_EQ(GetGraphicsImporterForFile(nullptr, &gi), paramErr);
  CloseComponent(gi);
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::TempDir(); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  OSErr Open(const std::string& path) {
    FSSpec file;
    if (files::MakeFSSpec(path, &file) != noErr) return paramErr;
    ComponentInstance gi = nullptr;
    OSErr err = GetGraphicsImporterForFile(&file, &gi);
    EXPECT_EQ(err == noErr, gi != nullptr);
    if (gi) CloseComponent(gi);
    return err;
  }
  std::string dir_;
};

TEST_F(BadInputTest, FilesNoDecoderTakes) {
  EXPECT_EQ(Open(Fixture("notes.txt")), cantFindHandler);
  EXPECT_EQ(Open(Write("empty.png", {})), cantFindHandler);
  EXPECT_NE(Open(dir_), noErr);                        // a directory
  EXPECT_EQ(Open(dir_ + "/missing.png"), fnfErr);
  ASSERT_EQ(mkfifo((dir_ + "/fifo.png").c_str(), 0600), 0);
  EXPECT_NE(Open(dir_ + "/fifo.png"), noErr);          // never blocks on a FIFO
  EXPECT_NE(Open("/dev/null"), noErr);
}

// Every fixture cut short at many points, and with bytes damaged through the header: the open
// fails or the draw ends cleanly; nothing reads out of bounds (the sanitizer build checks).
TEST_F(BadInputTest, TruncatedAndCorruptedFixtures) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> whole = ReadBytes(Fixture(c.file));
    ASSERT_FALSE(whole.empty());
    std::vector<size_t> cuts;
    for (size_t n = 0; n < whole.size() && n < 64; ++n) cuts.push_back(n);
    for (size_t n = 64; n < whole.size(); n += 1 + whole.size() / 50) cuts.push_back(n);
    cuts.push_back(whole.size() - 1);
    for (size_t cut : cuts) {
      // An exact-size heap copy, so that a read past the end is caught.
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[cut ? cut : 1]);
      std::copy(whole.begin(), whole.begin() + long(cut), bytes.get());
      ComponentInstance gi = nullptr;
      OSErr err = importers::NewImporterForData(bytes.get(), cut, ExtensionOf(c.file).c_str(), &gi);
      if (cut < 8) {
        EXPECT_NE(err, noErr) << "cut at " << cut;
      }
      if (err != noErr) continue;
      Rect bounds;
      ASSERT_EQ(GraphicsImportGetNaturalBounds(gi, &bounds), noErr);
      World world(bounds.right, bounds.bottom, k32ARGBPixelFormat);
      GraphicsImportSetGWorld(gi, world.gw, nullptr);
      GraphicsImportDraw(gi);
      CloseComponent(gi);
    }
    // Damage: each of the first 48 bytes set to 0xFF, then to 0x00.
    for (size_t i = 0; i < whole.size() && i < 48; ++i) {
      for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(whole[i] ^ 0x55)}) {
        std::vector<uint8_t> bytes = whole;
        bytes[i] = value;
        ComponentInstance gi = nullptr;
        if (importers::NewImporterForData(bytes.data(), bytes.size(), ExtensionOf(c.file).c_str(), &gi) != noErr) continue;
        Rect bounds;
        GraphicsImportGetNaturalBounds(gi, &bounds);
        ASSERT_GT(bounds.right, 0);
        ASSERT_GT(bounds.bottom, 0);
        // Damage can make a picture claim to be huge; draw only those of sane size.
        if (long(bounds.right) * bounds.bottom <= 4096 * 4096) {
          World world(bounds.right, bounds.bottom, k16BE555PixelFormat);
          GraphicsImportSetGWorld(gi, world.gw, nullptr);
          GraphicsImportDraw(gi);
        }
        CloseComponent(gi);
      }
    }
  }
}

// Sizes are checked before anything is allocated.
TEST(ImportersLimitsTest, HugeOrEmptyDimensionsAreRefused) {
  struct Header {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto be32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  auto pngWith = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint8_t x : be32(w)) b.push_back(x);
    for (uint8_t x : be32(h)) b.push_back(x);
    for (uint8_t x : {8, 6, 0, 0, 0}) b.push_back(x);
    for (int i = 0; i < 4; ++i) b.push_back(0);  // CRC left wrong
    return b;
  };
  auto bmpWith = [](int32_t w, int32_t h) {
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    std::memcpy(&b[18], &w, 4);
    std::memcpy(&b[22], &h, 4);
    b[26] = 1;
    b[28] = 24;
    return b;
  };
  const Header headers[] = {
      {"png 0 wide", pngWith(0, 10)},
      {"png 32768 wide", pngWith(32768, 1)},
      {"png 4G tall", pngWith(1, 0xFFFFFFFFu)},
      {"bmp 0 tall", bmpWith(10, 0)},
      {"bmp 40000 wide", bmpWith(40000, 1)},
      {"bmp INT_MIN tall", bmpWith(1, INT32_MIN)},
      {"bmp -1 wide", bmpWith(-1, 1)},
      {"gif 0 x 0", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, ';'}},
      {"gif 65535 wide", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 1, 0, 0, 0, 0, ';'}},
  };
  for (const Header& h : headers) {
    ComponentInstance gi = nullptr;
    EXPECT_NE(importers::NewImporterForData(h.bytes.data(), h.bytes.size(), nullptr, &gi), noErr) << h.name;
    if (gi) CloseComponent(gi);
  }
  // A refusal for size still knows the size, for the chooser to say it.
  const struct {
    const char* name;
    const importers::Decoder* decoder;
    std::vector<uint8_t> bytes;
    int32_t width, height;
  } sized[] = {
      {"png", &importers::kPngDecoder, pngWith(40000, 30000), 40000, 30000},
      {"bmp", &importers::kBmpDecoder, bmpWith(40000, -30000), 40000, 30000},
      {"gif", &importers::kGifDecoder, {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x9C, 0x30, 0x75, 0, 0, 0, ';'}, 40000, 30000},
  };
  for (const auto& c : sized) {
    importers::PictureInfo info;
    EXPECT_FALSE(c.decoder->probe(c.bytes.data(), c.bytes.size(), &info)) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
  }
  // Within the limit a header with one row of pixels is accepted: the size is known before any
  // pixel is read, and a file cut short loads its decoded part.
  std::vector<uint8_t> edge = bmpWith(32767, -32767);
  edge.resize(edge.size() + 32767 * 3 + 1, 0);
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(edge.data(), edge.size(), nullptr, &gi), noErr);
  Rect bounds;
  GraphicsImportGetNaturalBounds(gi, &bounds);
  EXPECT_EQ(bounds.right, 32767);
  EXPECT_EQ(bounds.bottom, 32767);
  CloseComponent(gi);
}

TEST(ImportersRegistryTest, DecodersAreListedAndFound) {
  for (const char* name : {"jpeg", "png", "gif", "tiff", "webp", "bmp"}) {
    const importers::Decoder* d = importers::FindDecoder(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_STREQ(d->name, name);
  }
  EXPECT_EQ(importers::FindDecoder("nope"), nullptr);
  EXPECT_EQ(importers::FindDecoder(nullptr), nullptr);
}

// A PNG of `width` x `height` grey-ramp rows, deflated a row at a time (a large one costs its
// compressed size only).
std::vector<uint8_t> MakeLargePng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> row(size_t(width) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i + 1) / 3);
  return testing_support::MakeRepeatedRowPng(width, height, 2, {}, row);  // 8-bit RGB
}

int gReport = -1;  // the child's end of the pipe its steps are written to

void Report(char step) {
  if (write(gReport, &step, 1) != 1) _exit(3);
}

OSErr TakeQuit(const AppleEvent*, AppleEvent*, UInt32) {
  Report('q');
  return noErr;
}

void RaiseQuitOnProgress(const char* line) {
  if (std::strncmp(line, "progress Opening wide.png", 25) != 0) return;
  Report('p');
  kill(getpid(), SIGTERM);
}

// A large picture decodes on a worker while the toolbox waits: the progress window comes up
// (named for the file), and a quit signal then cancels the decode; the draw returns with the
// window gone and the quit event still queued for the program's own loop, its handler not run.
// In a child process, since the signal handlers stay installed.
TEST(ImportersLoadTest, AQuitDuringALargeLoadCancelsItAndStaysQueued) {
  const std::string path = testing_support::TempDir() + "/wide.png";
  {
    const std::vector<uint8_t> png = MakeLargePng(32767, 2400);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    gReport = fds[1];
    events::InstallQuitSignals();
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, NewAEEventHandlerUPP(TakeQuit), 0, false);
    host::SetTraceProc(RaiseQuitOnProgress);
    testhooks::SetLoadProgressAfter(0);  // a quiet machine decodes the picture in less than 0.2 s
    FSSpec file;
    ComponentInstance gi = nullptr;
    if (files::MakeFSSpec(path, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) _exit(2);
    Rect r;
    SetRect(&r, 0, 0, 32767, 2400);
    Ptr buffer = NewPtrClear(Size(32767) * 2 * 2400);
    GWorldPtr world = nullptr;
    QTNewGWorldFromPtr(&world, k16BE555PixelFormat, &r, nullptr, nullptr, 0, buffer, 32767 * 2);
    if (!buffer || !world) _exit(2);
    GraphicsImportSetGWorld(gi, world, nullptr);
    const ComponentResult drawn = GraphicsImportDraw(gi);
    Report(drawn == codecBadDataErr ? 'c' : 'd');  // cancelled, or decoded whole before the quit came
    Report(dialogs::ProgressShown().empty() ? 'h' : 'w');
    Report(events::QuitPending() ? 'Q' : '-');
    // _exit runs no destructors: the buffer's page populators are joined here, as DisposePtr does.
    DisposeGWorld(world);
    DisposePtr(buffer);
    _exit(0);
  }
  close(fds[1]);
  std::string steps;
  char c;
  while (read(fds[0], &c, 1) == 1) steps += c;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(steps, "pchQ") << "p: progress shown, c: cancelled, h: the window gone, Q: the quit still queued";
  unlink(path.c_str());
}

// Under an address-space limit that leaves some hundreds of MB, a 20000 x 20000 picture (a
// 1.6 GB buffer) and a progressive JPEG whose coefficients alone outgrow the room are refused
// when opened, with the figure the chooser shows, while a small picture still opens. In a child
// process, since the limit stays.
TEST(ImportersLoadTest, ALoadThatDoesNotFitTheMemoryIsRefusedWithItsNeeds) {
  const std::string dir = testing_support::TempDir();
  const std::string big = dir + "/big.png", progressive = dir + "/progressive.jpg", small = dir + "/small.png";
  {
    const std::vector<uint8_t> png = MakeLargePng(20000, 20000);
    std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    const std::vector<uint8_t> tiny = MakeLargePng(64, 64);
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(tiny.data()), long(tiny.size()));
    // 12000 x 12000 grey, progressive: 288 MB of coefficients beside a 576 MB buffer. Only the
    // header matters to the refusal; the scans are a few blocks of grey.
    const std::vector<uint8_t> grey(size_t(16) * 16, 128);
    std::vector<uint8_t> jpeg = EncodeJpeg(grey, 16, 16, TJPF_GRAY, TJSAMP_GRAY, 90, TJFLAG_PROGRESSIVE);
    ASSERT_FALSE(jpeg.empty());
    // The frame header's height and width.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
        jpeg[i + 5] = 12000 >> 8, jpeg[i + 6] = 12000 & 0xFF, jpeg[i + 7] = 12000 >> 8, jpeg[i + 8] = 12000 & 0xFF;
        break;
      }
    }
    std::ofstream(progressive, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // Room for 700 MB more than the process maps now.
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long mapped = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) mapped = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    rlimit limit{rlim_t(mapped + (700ull << 20)), rlim_t(mapped + (700ull << 20))};
    if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    std::string report;
    for (const std::string& path : {big, progressive, small}) {
      FSSpec file;
      ComponentInstance gi = nullptr;
      const OSErr err = files::MakeFSSpec(path, &file) == noErr ? GetGraphicsImporterForFile(&file, &gi) : OSErr(fnfErr);
      if (gi) CloseComponent(gi);
      report += std::to_string(err) + "|" + importers::HeaderProblem(path) + "\n";
    }
    _exit(write(fds[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char c;
  while (read(fds[0], &c, 1) == 1) report += c;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string refused = std::to_string(memFullErr) + "|too large to open with the memory available: needs ";
  EXPECT_EQ(report, refused + "1.6 GB\n" + refused + "864 MB\n" + std::to_string(noErr) + "|\n");
  for (const std::string& path : {big, progressive, small}) unlink(path.c_str());
}

// Drawn at a quarter of its size or less, a JPEG comes from the library's reduced decode and a
// WebP from its scaled one: the port shows each quadrant's colour away from the edges, as the
// full-size decode sampled down does.
TEST(ImportersLoadTest, ShrunkDrawsDecodeReducedAndKeepThePicture) {
  constexpr int kW = 256, kH = 192;
  const uint32_t kQuadrants[4] = {0xD02020, 0x20B040, 0x3040E0, 0xF0F0F0};
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = kQuadrants[(y >= kH / 2) * 2 + (x >= kW / 2)];
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  std::vector<uint8_t> jpeg, webp;
  {
    jpeg = EncodeJpeg(rgb, kW, kH, TJPF_RGB, TJSAMP_420, 95, 0);
    ASSERT_FALSE(jpeg.empty());
    uint8_t* encoded = nullptr;
    const size_t n = WebPEncodeLosslessRGB(rgb.data(), kW, kH, kW * 3, &encoded);
    ASSERT_GT(n, 0u);
    webp.assign(encoded, encoded + n);
    WebPFree(encoded);
  }
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int portWidth;  // the port is this wide, the picture shrunk to fit
    int tolerance;
  } const cases[] = {{"jpeg at 1/4", &jpeg, 64, 8}, {"jpeg at 1/8", &jpeg, 32, 8}, {"jpeg at 0.3", &jpeg, 77, 8},
                     {"webp at 1/4", &webp, 64, 0}, {"webp at 0.1", &webp, 26, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentInstance gi = nullptr;
    ASSERT_EQ(importers::NewImporterForData(c.bytes->data(), c.bytes->size(), nullptr, &gi), noErr);
    const int w = c.portWidth, h = c.portWidth * kH / kW;
    MatrixRecord m;
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, X2Fix(double(w) / kW), X2Fix(double(h) / kH), 0, 0);
    ASSERT_EQ(GraphicsImportSetMatrix(gi, &m), noErr);
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    Rect r;
    SetRect(&r, 0, 0, short(w), short(h));
    GWorldPtr world = nullptr;
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4);
    ASSERT_NE(world, nullptr);
    GraphicsImportSetGWorld(gi, world, nullptr);
    EXPECT_EQ(GraphicsImportDraw(gi), noErr);
    int wrong = 0, compared = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Two port pixels clear of the edges between quadrants.
        if (std::abs(2 * x + 1 - w) < 4 || std::abs(2 * y + 1 - h) < 4) continue;
        const uint32_t want = kQuadrants[(2 * y >= h) * 2 + (2 * x >= w)];
        const uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
        ++compared;
        const int d = std::max({std::abs(p[1] - int(want >> 16)), std::abs(p[2] - int((want >> 8) & 0xFF)),
                                std::abs(p[3] - int(want & 0xFF))});
        if (p[0] != 255 || d > c.tolerance) ++wrong;
      }
    }
    EXPECT_GT(compared, w * h / 3);
    EXPECT_EQ(wrong, 0);
    DisposeGWorld(world);
    CloseComponent(gi);
  }
}

}  // namespace

namespace {

// A sink of rows `width` wide that counts the rows done and turns cancelled after `cancelAfter`
// questions.
struct CountingSink {
  importers::RowSink sink;
  std::vector<uint8_t> row;
  int rowsDone = 0;
  int asked = 0;
  int cancelAfter = -1;  // never
  std::vector<int32_t> readings;  // what the decoder said of its reading, each with the rows done then
  std::vector<int> rowsAtReading;

  explicit CountingSink(int width) : row(size_t(width) * 4) {
    sink.row = [](importers::RowSink* s, int32_t) { return reinterpret_cast<CountingSink*>(s)->row.data(); };
    sink.done = [](importers::RowSink* s, int32_t) {
      ++reinterpret_cast<CountingSink*>(s)->rowsDone;
      return true;
    };
    sink.cancelled = [](const importers::RowSink* s) {
      auto* cs = const_cast<CountingSink*>(reinterpret_cast<const CountingSink*>(s));
      return cs->cancelAfter >= 0 && ++cs->asked > cs->cancelAfter;
    };
  }
  CountingSink(const CountingSink&) = delete;
  CountingSink& operator=(const CountingSink&) = delete;
};

// A progressive JPEG's scans are all read before its first row comes out: a load cancelled then
// stops inside them (no row done), not after the whole file is read.
TEST(ImportersLoadTest, AProgressiveJpegIsCancelledBetweenItsScans) {
  constexpr int kW = 1024, kH = 1024;
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 7919) >> 5);
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, kW, kH, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  ASSERT_FALSE(jpeg.empty());
  const importers::Decoder* decoder = importers::FindDecoder("jpeg");
  ASSERT_NE(decoder, nullptr);

  struct Case {
    const char* name;
    int cancelAfter;
    bool decoded;
    int rows;
  } const cases[] = {{"never cancelled", -1, true, kH}, {"cancelled in the first scan", 3, false, 0},
                     {"cancelled in a later scan", 200, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSink s(kW);
    s.cancelAfter = c.cancelAfter;
    const importers::Target target{nullptr, 0, kW, kH, &s.sink};
    EXPECT_EQ(decoder->decode(importers::Source{jpeg.data(), jpeg.size(), -1}, target), c.decoded);
    EXPECT_EQ(s.rowsDone, c.rows);
  }
}

// A progressive file's scans are most of its load and come before its first row: the decoder says
// how far through them it is, so that a progress bar moves meanwhile. A baseline file says nothing
// of it: its rows are its progress.
TEST(ImportersLoadTest, AProgressiveJpegSaysHowFarThroughItsScansItIs) {
  constexpr int kW = 640, kH = 480;
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 7919) >> 5);
  const importers::Decoder* decoder = importers::FindDecoder("jpeg");
  ASSERT_NE(decoder, nullptr);
  for (const bool progressive : {true, false}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::vector<uint8_t> jpeg =
        EncodeJpeg(rgb, kW, kH, TJPF_RGB, TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
    ASSERT_FALSE(jpeg.empty());

    CountingSink s(kW);
    s.sink.reading = [](importers::RowSink* sink, int32_t permille) {
      auto* cs = reinterpret_cast<CountingSink*>(sink);
      cs->readings.push_back(permille);
      cs->rowsAtReading.push_back(cs->rowsDone);
    };
    const importers::Target target{nullptr, 0, kW, kH, &s.sink};
    ASSERT_TRUE(decoder->decode(importers::Source{jpeg.data(), jpeg.size(), -1}, target));
    EXPECT_EQ(s.rowsDone, kH);
    if (!progressive) {
      EXPECT_TRUE(s.readings.empty());
      continue;
    }
    ASSERT_GE(s.readings.size(), 2u);
    EXPECT_EQ(s.readings.front(), 0);
    EXPECT_EQ(s.readings.back(), 1000);
    EXPECT_TRUE(std::is_sorted(s.readings.begin(), s.readings.end()));
    EXPECT_EQ(*std::max_element(s.rowsAtReading.begin(), s.rowsAtReading.end()), 0) << "said after a row came out";
    // It moves through the scans, most of the way before the last word.
    const std::set<int32_t> distinct(s.readings.begin(), s.readings.end());
    EXPECT_GE(distinct.size(), 20u);
    EXPECT_GE(s.readings[s.readings.size() - 2], 500);
  }
}

}  // namespace

namespace {

// A progressive JPEG's coefficient arrays of a few MB and up are held outside the library (the
// rest stay its own): the picture comes out as the library's own decoder gives it, and a cancel
// between the scans lets them go (the sanitizer build checks that nothing is left).
TEST(ImportersLoadTest, AProgressiveJpegDecodesAsTheLibraryDoesWhateverHoldsItsCoefficients) {
  struct Case {
    const char* name;
    int width, height, sampling;
  } const cases[] = {
      {"4:2:0, the luma array held outside", 1536, 1408, TJSAMP_420},
      {"4:4:4, every array held outside", 1600, 1400, TJSAMP_444},
      {"grey, one array held outside", 2100, 1111, TJSAMP_GRAY},
      {"4:2:0, small: every array the library's", 500, 300, TJSAMP_420},
  };
  const importers::Decoder* decoder = importers::FindDecoder("jpeg");
  ASSERT_NE(decoder, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int pixelFormat = c.sampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB;
    const int channels = c.sampling == TJSAMP_GRAY ? 1 : 3;
    std::vector<uint8_t> picture(size_t(c.width) * c.height * channels);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i * 2654435761u) >> 24 ^ (i / 977));
    const std::vector<uint8_t> jpeg = EncodeJpeg(picture, c.width, c.height, pixelFormat, c.sampling, 85, TJFLAG_PROGRESSIVE);
    ASSERT_FALSE(jpeg.empty());

    std::vector<uint8_t> want(size_t(c.width) * c.height * 4);
    tjhandle td = tjInitDecompress();
    ASSERT_EQ(tjDecompress2(td, jpeg.data(), jpeg.size(), want.data(), c.width, 0, c.height, TJPF_ARGB,
                            TJFLAG_ACCURATEDCT),
              0);
    tjDestroy(td);
    if (c.sampling == TJSAMP_GRAY)
      for (size_t i = 0; i < want.size(); i += 4) want[i] = 0xFF;

    std::vector<uint8_t> got(want.size(), 0x11);
    const importers::Target target{got.data(), size_t(c.width) * 4, c.width, c.height, nullptr};
    ASSERT_TRUE(decoder->decode(importers::Source{jpeg.data(), jpeg.size(), -1}, target));
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0u);

    // Cancelled in a later scan: no row comes out.
    CountingSink s(c.width);
    s.cancelAfter = c.height / 4;
    const importers::Target cancelled{nullptr, 0, c.width, c.height, &s.sink};
    EXPECT_FALSE(decoder->decode(importers::Source{jpeg.data(), jpeg.size(), -1}, cancelled));
    EXPECT_EQ(s.rowsDone, 0);
  }
}

}  // namespace
