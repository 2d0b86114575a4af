// The picture: keying passes, the load's depth rule and sizes, the chooser across the figures of
// a frame, and bad files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graphic/graphic.h"
#include "graphic/keying.h"
#include "tests/support/support.h"

namespace {

// --- keying passes ----------------------------------------------------------------------------

UInt32 Key32(UInt32 argb) {
  unsigned char b[4] = {UInt8(argb >> 24), UInt8(argb >> 16), UInt8(argb >> 8), UInt8(argb)};
  keyPixels32(b, 1);
  return (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
}

UInt16 Key16(UInt16 v) {
  unsigned char b[2] = {UInt8(v >> 8), UInt8(v)};
  keyPixels16(b, 1);
  return UInt16((b[0] << 8) | b[1]);
}

TEST(KeyingTest, ThirtyTwoBitPixels) {
  const struct {
    UInt32 in, out;
  } cases[] = {
      {0xFF00FF00, 0x00000000},  // pure green, opaque
      {0x8000FF00, 0x00000000},  // half alpha
      {0x0000FF00, 0x00000000},  // alpha 0
      {0x1200FF00, 0x00000000},
      {0xFF01FE00, 0xFF01FE00},  // (1, 254, 0) stays
      {0x0001FE00, 0xFF01FE00},  // ... and becomes opaque
      {0x00FF0000, 0xFFFF0000},  // red at alpha 0 becomes opaque red
      {0x0000FE00, 0xFF00FE00},  // green 254 alone is not the key
      {0x0001FF00, 0xFF01FF00},  // nor green with a touch of red
      {0x0000FF01, 0xFF00FF01},  // or of blue
      {0x00000000, 0xFF000000},  // transparent black becomes opaque black
      {0x7F123456, 0xFF123456},
  };
  for (const auto& c : cases) EXPECT_EQ(Key32(c.in), c.out) << std::hex << c.in;
}

TEST(KeyingTest, SixteenBitPixels) {
  const struct {
    UInt16 in, out;
  } cases[] = {
      {0x03E0, 0x0000},  // green, top bit clear
      {0x83E0, 0x0000},  // green, top bit set
      {0x001F, 0x801F},  // blue without the top bit gains it
      {0x801F, 0x801F},
      {0x03C0, 0x83C0},  // green 30 is not the key
      {0x07E0, 0x87E0},  // green with red 1
      {0x03E1, 0x83E1},  // green with blue 1
      {0x0000, 0x8000},
      {0x7FFF, 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(Key16(c.in), c.out) << std::hex << c.in;
}

// Odd lengths and unaligned starts, against a plain per-pixel reference.
TEST(KeyingTest, BuffersOfEveryLengthAndAlignment) {
  std::vector<unsigned char> base(4 * 67 + 3), expected;
  for (size_t i = 0; i < base.size(); ++i) base[i] = UInt8((i * 7) % 3 == 0 ? 0xFF : i % 5 == 0 ? 0 : i);
  for (size_t offset = 0; offset < 3; ++offset) {
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(16), size_t(17), size_t(67)}) {
      std::vector<unsigned char> b = base;
      // Every third word pure green.
      for (size_t i = 0; i < count; i += 3) std::memcpy(&b[offset + 4 * i], "\x42\x00\xFF\x00", 4);
      expected = b;
      for (size_t i = 0; i < count; ++i) {
        unsigned char* p = &expected[offset + 4 * i];
        if (p[1] == 0 && p[2] == 0xFF && p[3] == 0) {
          std::memset(p, 0, 4);
        } else {
          p[0] = 0xFF;
        }
      }
      keyPixels32(&b[offset], count);
      EXPECT_EQ(b, expected) << "32-bit, offset " << offset << ", count " << count;

      b = base;
      for (size_t i = 0; i < count; i += 3) std::memcpy(&b[offset + 2 * i], "\x83\xE0", 2);
      expected = b;
      for (size_t i = 0; i < count; ++i) {
        unsigned char* p = &expected[offset + 2 * i];
        if ((p[0] & 0x7F) == 0x03 && p[1] == 0xE0) {
          p[0] = p[1] = 0;
        } else {
          p[0] |= 0x80;
        }
      }
      keyPixels16(&b[offset], count);
      EXPECT_EQ(b, expected) << "16-bit, offset " << offset << ", count " << count;
    }
  }
}

// --- pictures made for the tests --------------------------------------------------------------

typedef std::function<UInt32(int x, int y)> PixelFunction;  // 0xRRGGBB

// A bottom-up 24-bit BMP, or an 8-bit one whose palette holds every colour the function gives.
std::vector<uint8_t> MakeBmp(int width, int height, const PixelFunction& colour, bool indexed) {
  std::vector<UInt32> palette;
  std::vector<uint8_t> pixels;
  int bytesPerPixel = indexed ? 1 : 3;
  size_t stride = (size_t(width) * bytesPerPixel + 3) / 4 * 4;
  for (int row = 0; row < height; ++row) {
    int y = height - 1 - row;
    std::vector<uint8_t> line(stride, 0);
    for (int x = 0; x < width; ++x) {
      UInt32 c = colour(x, y);
      if (indexed) {
        size_t i = 0;
        while (i < palette.size() && palette[i] != c) ++i;
        if (i == palette.size()) palette.push_back(c);
        line[size_t(x)] = UInt8(i);
      } else {
        line[size_t(x) * 3] = UInt8(c);
        line[size_t(x) * 3 + 1] = UInt8(c >> 8);
        line[size_t(x) * 3 + 2] = UInt8(c >> 16);
      }
    }
    pixels.insert(pixels.end(), line.begin(), line.end());
  }
  std::vector<uint8_t> file(54, 0);
  auto put32 = [&](size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = UInt8(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(10, UInt32(54 + palette.size() * 4));
  put32(14, 40);
  put32(18, UInt32(width));
  put32(22, UInt32(height));
  file[26] = 1;
  file[28] = UInt8(indexed ? 8 : 24);
  put32(46, UInt32(palette.size()));
  for (UInt32 c : palette) {
    for (uint8_t b : {UInt8(c), UInt8(c >> 8), UInt8(c >> 16), UInt8(0)}) file.push_back(b);
  }
  file.insert(file.end(), pixels.begin(), pixels.end());
  put32(2, UInt32(file.size()));
  return file;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = testing_support::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

std::string Fixture(const std::string& name) { return testing_support::SourcePath("tests/fixtures/pictures/" + name); }

// --- the scripted chooser ---------------------------------------------------------------------

std::deque<std::pair<navigation::ScriptedAnswer, std::string>> gAnswers;
std::vector<std::string> gTrace;

navigation::ScriptedAnswer Answer(std::string* path) {
  if (gAnswers.empty()) return navigation::ScriptedAnswer::Cancelled;
  auto next = gAnswers.front();
  gAnswers.pop_front();
  *path = next.second;
  return next.first;
}

void Record(const char* line) { gTrace.push_back(line); }

void Choose(const std::string& path) { gAnswers.push_back({navigation::ScriptedAnswer::Chosen, path}); }
void Cancel() { gAnswers.push_back({navigation::ScriptedAnswer::Cancelled, ""}); }

size_t Choosers() {
  size_t n = 0;
  for (const std::string& line : gTrace) n += line == "chooser";
  return n;
}

class GraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gAnswers.clear();
    gTrace.clear();
    host::SetTraceProc(Record);
    navigation::SetScriptedAnswerProc(Answer);
  }
  void TearDown() override {
    navigation::SetScriptedAnswerProc(nullptr);
    host::SetTraceProc(nullptr);
  }
};

// A loaded picture, released with the object (the program itself keeps its one forever).
struct Loaded {
  GWorldPtr gw = nullptr;
  explicit Loaded(GWorldPtr world) : gw(world) {}
  ~Loaded() {
    if (!gw) return;
    Ptr pixels = GetPixBaseAddr(GetGWorldPixMap(gw));
    DisposeGWorld(gw);
    DisposePtr(pixels);
  }
  const UInt8* Bytes() const { return reinterpret_cast<const UInt8*>(gw->pixMap.baseAddr); }
};

// --- OpenImage --------------------------------------------------------------------------------

TEST_F(GraphicTest, CancelGivesNoneAndNothingElse) {
  Cancel();
  GrafPtr before = nullptr, after = nullptr;
  GetPort(&before);
  EXPECT_EQ(OpenImage(), nullptr);
  GetPort(&after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(gTrace, std::vector<std::string>{"chooser"});
  EXPECT_TRUE(gAnswers.empty());
}

TEST_F(GraphicTest, DepthRuleChoosesTheFormat) {
  const struct {
    const char* file;
    int pixelSize;
  } cases[] = {
      {"palette1.png", 16}, {"palette2.png", 16}, {"palette4.png", 16}, {"pattern.gif", 16},
      {"palette8.png", 16}, {"rgb555.bmp", 16},   {"rgb8.png", 32},     {"rgba8.png", 32},
      {"grey1.png", 32},    {"grey2.png", 32},    {"grey4.png", 32},    {"grey8.png", 32},
  };
  for (const auto& c : cases) {
    Choose(Fixture(c.file));
    Loaded picture(OpenImage());
    ASSERT_NE(picture.gw, nullptr) << c.file;
    const PixMap& pm = picture.gw->pixMap;
    EXPECT_EQ(pm.pixelSize, c.pixelSize) << c.file;
    EXPECT_EQ(pm.cmpSize, c.pixelSize == 32 ? 8 : 5) << c.file;
    EXPECT_EQ(pm.rowBytes, (picture.gw->portRect.right * c.pixelSize) / 8) << c.file;
    EXPECT_TRUE(pm.locked) << c.file;
  }
  EXPECT_EQ(Choosers(), std::size(cases));
}

TEST_F(GraphicTest, LoadKeysThePicture) {
  // 32-bit: green keyed, (1, 254, 0) kept opaque, everything opaque.
  Choose(Fixture("rgb8.png"));
  Loaded wide(OpenImage());
  ASSERT_NE(wide.gw, nullptr);
  const UInt32 expected[8] = {0xFFFF0000, 0x00000000, 0xFF0000FF, 0xFFFFFFFF,
                              0xFF000000, 0xFF01FE00, 0xFF808080, 0xFFFFFF00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(quickdraw::ReadPixelARGB(wide.gw, i % 4, i / 4), expected[i]) << i;
  // Alpha from the file does not survive: half-alpha green is keyed, transparent red is opaque.
  Choose(Fixture("rgba8.png"));
  Loaded alpha(OpenImage());
  ASSERT_NE(alpha.gw, nullptr);
  const UInt32 keyed[4] = {0x00000000, 0xFFFF0000, 0xFF0A141E, 0x00000000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(quickdraw::ReadPixelARGB(alpha.gw, i, 0), keyed[i]) << i;
  // 16-bit: the five-bit test also keys (1, 254, 0), which truncates to pure green.
  Choose(Fixture("pal8.bmp"));
  Loaded narrow(OpenImage());
  ASSERT_NE(narrow.gw, nullptr);
  const UInt8* b = narrow.Bytes();
  const UInt16 words[8] = {0xFC00, 0x0000, 0x801F, 0xFFFF, 0x8000, 0x0000, 0xC210, 0xFFE0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UInt16((b[2 * i] << 8) | b[2 * i + 1]), words[i]) << i;
}

TEST_F(GraphicTest, OnePixelWidePictures) {
  auto stripe = [](int, int y) { return y % 2 ? 0x00FF00u : 0x0000FFu; };
  for (bool indexed : {false, true}) {
    Choose(WriteFile(indexed ? "narrow8.bmp" : "narrow24.bmp", MakeBmp(1, 5, stripe, indexed)));
    Loaded picture(OpenImage());
    ASSERT_NE(picture.gw, nullptr);
    EXPECT_EQ(picture.gw->pixMap.rowBytes, indexed ? 2 : 4);
    EXPECT_EQ(picture.gw->portRect.right, 1);
    EXPECT_EQ(picture.gw->portRect.bottom, 5);
    for (int y = 0; y < 5; ++y) {
      EXPECT_EQ(quickdraw::ReadPixelARGB(picture.gw, 0, y), y % 2 ? 0u : 0xFF0000FFu) << y;
    }
  }
}

// Every pixel of a 500 x 500 picture is visited once, in either format, up to the very last.
TEST_F(GraphicTest, FiveHundredSquareInBothFormats) {
  auto colour = [](int x, int y) -> UInt32 {
    if ((x + 3 * y) % 7 == 0 || (x == 499 && y == 499)) return 0x00FF00;
    return (x * 3 % 2 ? 0xFF0000u : 0x0000F8u) | UInt32(y % 2) << 8;
  };
  for (bool indexed : {false, true}) {
    Choose(WriteFile(indexed ? "square8.bmp" : "square24.bmp", MakeBmp(500, 500, colour, indexed)));
    Loaded picture(OpenImage());
    ASSERT_NE(picture.gw, nullptr);
    EXPECT_EQ(picture.gw->pixMap.pixelSize, indexed ? 16 : 32);
    size_t wrong = 0, keyed = 0;
    for (int y = 0; y < 500; ++y) {
      for (int x = 0; x < 500; ++x) {
        UInt32 c = colour(x, y), got = quickdraw::ReadPixelARGB(picture.gw, x, y);
        UInt32 want = 0xFF000000u | c;
        if (indexed) {
          // Five bits a channel, widened back by ReadPixelARGB.
          auto widen = [](UInt32 v) { v >>= 3; return (v << 3) | (v >> 2); };
          want = 0xFF000000u | widen(c >> 16 & 0xFF) << 16 | widen(c >> 8 & 0xFF) << 8 | widen(c & 0xFF);
        }
        if (c == 0x00FF00) want = 0;
        if (c == 0x00FF00) ++keyed;
        if (got != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(keyed, 35000u);
    EXPECT_EQ(quickdraw::ReadPixelARGB(picture.gw, 499, 499), 0u);
  }
}

TEST_F(GraphicTest, UnreadableFilesGiveNoneAndCutShortOnesShowWhatDecoded) {
  std::vector<uint8_t> png;
  {
    std::ifstream in(Fixture("rgb8.png"), std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<uint8_t> headerOnly(png.begin(), png.begin() + 20);
  std::vector<uint8_t> corrupt = png;
  corrupt[1] = 'Q';
  std::string dir = testing_support::TempDir() + "/folder.png";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::vector<uint8_t> zeroWide = MakeBmp(1, 1, [](int, int) { return 0u; }, false);
  zeroWide[18] = 0;
  const std::string paths[] = {
      Fixture("notes.txt"),
      WriteFile("empty.jpg", {}),
      WriteFile("cut.png", headerOnly),
      WriteFile("corrupt.png", corrupt),
      WriteFile("zero.bmp", zeroWide),
      dir,
      testing_support::TempDir() + "/no such file.gif",
  };
  for (const std::string& path : paths) {
    Choose(path);
    EXPECT_EQ(OpenImage(), nullptr) << path;
  }
  EXPECT_EQ(Choosers(), std::size(paths));
  // Cut short in the pixels, after a header that reads well: the load goes on whatever the decode
  // says, and the picture has its whole size, with what decoded of it.
  // The percentage kept ends inside the pixels (tables, colour maps and directories come
  // first).
  const struct {
    std::string path;
    size_t percent;
  } whole[] = {
      {Fixture("quad.jpg"), 95}, {Fixture("rgb8.png"), 70}, {Fixture("rgb8.tif"), 95},
      {Fixture("stripes.gif"), 90}, {Fixture("rgb24.bmp"), 85},
      {testing_support::SourcePath("tests/fixtures/legacy/sgi_rgb_rle.sgi"), 95},
      {testing_support::SourcePath("tests/fixtures/legacy/psd_rgb_rle.psd"), 95},
  };
  for (const auto& [path, percent] : whole) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 40u) << path;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    Choose(path);
    Loaded full(OpenImage());
    ASSERT_NE(full.gw, nullptr) << name;
    bytes.resize(bytes.size() * percent / 100);
    Choose(WriteFile("cut-" + name, bytes));
    Loaded cut(OpenImage());
    ASSERT_NE(cut.gw, nullptr) << name;
    EXPECT_EQ(cut.gw->portRect.right, full.gw->portRect.right) << name;
    EXPECT_EQ(cut.gw->portRect.bottom, full.gw->portRect.bottom) << name;
    EXPECT_TRUE(cut.gw->pixMap.locked) << name;
  }
  // A bottom-up picture cut half-way through its rows: the rows that decoded are there, keyed,
  // and the rest is the zero-filled buffer keyed to opaque black.
  std::vector<uint8_t> half = MakeBmp(8, 8, [](int, int) { return 0xFF0000u; }, false);
  half.resize(54 + 8 * 24 / 2);
  Choose(WriteFile("half.bmp", half));
  Loaded cut(OpenImage());
  ASSERT_NE(cut.gw, nullptr);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(quickdraw::ReadPixelARGB(cut.gw, 3, y), y < 4 ? 0xFF000000u : 0xFFFF0000u) << y;
  }
  // After all that, a good picture loads.
  Choose(Fixture("rgb8.png"));
  Loaded picture(OpenImage());
  EXPECT_NE(picture.gw, nullptr);
}

// A status is tested at its full width: one whose low 16 bits are 0 is a failure all the same.
// GraphicsImportSetQuality answers gQualityStatus, when it is set, instead of its own.
ComponentResult gQualityStatus = noErr;

extern "C" ComponentResult __real__Z24GraphicsImportSetQualityP23ComponentInstanceRecordj(GraphicsImportComponent ci,
                                                                                         CodecQ quality);
extern "C" ComponentResult __wrap__Z24GraphicsImportSetQualityP23ComponentInstanceRecordj(GraphicsImportComponent ci,
                                                                                         CodecQ quality) {
  ComponentResult status = __real__Z24GraphicsImportSetQualityP23ComponentInstanceRecordj(ci, quality);
  return gQualityStatus != noErr ? gQualityStatus : status;
}

TEST_F(GraphicTest, StatusesAreTestedAtTheirFullWidth) {
  const struct {
    ComponentResult status;
    bool loads;
  } cases[] = {{0x00010000, false}, {ComponentResult(0xFFFF0000u), false}, {paramErr, false}, {noErr, true}};
  for (const auto& c : cases) {
    gQualityStatus = c.status;
    Choose(Fixture("rgb8.png"));
    Loaded picture(OpenImage());
    gQualityStatus = noErr;
    EXPECT_EQ(picture.gw != nullptr, c.loads) << std::hex << c.status;
  }
  EXPECT_EQ(Choosers(), std::size(cases));
}

// --- drawGraphic across the figures of a frame ------------------------------------------------

class FrameTest : public GraphicTest {
 protected:
  static constexpr int kWidth = 400, kHeight = 150;
  void SetUp() override {
    GraphicTest::SetUp();
    Rect r;
    SetRect(&r, 0, 0, kWidth, kHeight);
    buffer_ = NewPtrClear(kWidth * 4 * kHeight);
    QTNewGWorldFromPtr(&world_, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, buffer_, kWidth * 4);
    ASSERT_NE(world_, nullptr);
    ASSERT_EQ(CreateCGContextForPort(world_, &context_), noErr);
  }
  void TearDown() override {
    CGContextRelease(context_);
    DisposeGWorld(world_);
    DisposePtr(buffer_);
    GraphicTest::TearDown();
  }
  // The four figures: drawGraphic at x = 50, 150, 250, 350, bottom edge on the port's bottom.
  void Frame() {
    for (int figure = 0; figure < 4; ++figure) drawGraphic(context_, 50.0f + 100.0f * figure, 0);
    CGContextFlush(context_);
  }
  // Rows (from the bottom) that hold anything at column x.
  int PaintedRows(int x) const {
    int rows = 0;
    for (int y = 0; y < kHeight; ++y) rows += quickdraw::ReadPixelARGB(world_, x, y) != 0;
    return rows;
  }
  bool Drawn(int figure) const { return PaintedRows(50 + 100 * figure) > 0; }
  GWorldPtr world_ = nullptr;
  Ptr buffer_ = nullptr;
  CGContextRef context_ = nullptr;
};

// Each case runs in a process of its own, since drawGraphic keeps the first picture it loads for
// the life of the process.
TEST_F(FrameTest, AllCancelledShowsNothing) {
  EXPECT_TRUE(testing_support::InFreshProcess([&] {
    Frame();
    EXPECT_EQ(Choosers(), 4u);  // every figure asks again
    for (int figure = 0; figure < 4; ++figure) EXPECT_FALSE(Drawn(figure)) << figure;
  }));
}

TEST_F(FrameTest, CancelAtFirstFigureAsksAgainAtSecondAndDrawsTheRest) {
  EXPECT_TRUE(testing_support::InFreshProcess([&] {
    Cancel();
    Choose(Fixture("rgb8.png"));
    Frame();
    EXPECT_EQ(Choosers(), 2u);
    EXPECT_FALSE(Drawn(0));
    EXPECT_TRUE(Drawn(1));
    EXPECT_TRUE(Drawn(2));
    EXPECT_TRUE(Drawn(3));
    // The next frame draws all four without asking.
    Frame();
    EXPECT_EQ(Choosers(), 2u);
    EXPECT_TRUE(Drawn(0));
  }));
}

TEST_F(FrameTest, RectangleHeightTruncates) {
  const struct {
    int width, height, rows;
  } cases[] = {{100, 33, 13}, {3, 10, 133}, {400, 300, 30}, {40, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::InFreshProcess([&] {
      Choose(WriteFile("solid.bmp", MakeBmp(c.width, c.height, [](int, int) { return 0xFF0000u; }, false)));
      drawGraphic(context_, 50, 0);
      CGContextFlush(context_);
      EXPECT_EQ(PaintedRows(50), c.rows);
      // 40 wide, centred on x: columns 30 to 69.
      EXPECT_NE(quickdraw::ReadPixelARGB(world_, 30, kHeight - 1), 0u);
      EXPECT_NE(quickdraw::ReadPixelARGB(world_, 69, kHeight - 1), 0u);
      EXPECT_EQ(quickdraw::ReadPixelARGB(world_, 29, kHeight - 1), 0u);
      EXPECT_EQ(quickdraw::ReadPixelARGB(world_, 70, kHeight - 1), 0u);
    })) << c.width << " x " << c.height;
  }
}

TEST_F(FrameTest, SixteenBitPictureDraws) {
  EXPECT_TRUE(testing_support::InFreshProcess([&] {
    Choose(Fixture("pal8.bmp"));
    drawGraphic(context_, 50, 0);
    CGContextFlush(context_);
    // 4 x 2 drawn 40 x 20: the red top-left pixel covers columns 30-39, rows 130-139.
    EXPECT_EQ(quickdraw::ReadPixelARGB(world_, 35, 135) & 0x00F8F8F8u, 0x00F80000u);
    // The keyed green pixel next to it leaves the port as it was.
    EXPECT_EQ(quickdraw::ReadPixelARGB(world_, 45, 135), 0u);
  }));
}

}  // namespace
