// The legacy decoders of our own against committed fixtures: bounds, depth and every pixel, read
// directly, through content sniffing and through the importer entry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/importers.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/quickdraw.h"
#include "tests/support/support.h"

namespace {

using importers::Decoder;
using importers::PictureInfo;
using importers::Target;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using testing_support::Image;

struct Fixture {
  const char* file;
  const Decoder* decoder;
  int width;
  int height;
  int depth;
  bool byContent = true;  // false: a format without a magic number, found by its extension only
};

const Fixture kFixtures[] = {
    {"pict_direct32_im.pict", &importers::kPictDecoder, 37, 23, 32},
    {"pict_direct32_alpha_im.pict", &importers::kPictDecoder, 37, 23, 32},
    {"pict_indexed8_netpbm.pict", &importers::kPictDecoder, 37, 23, 8},
    // The compressed image is followed by a blank 32-bit fallback raster, which is not drawn.
    {"pict_jpeg_im.pict", &importers::kPictDecoder, 37, 23, 24},
    {"pict_v1_bitmap.pict", &importers::kPictDecoder, 120, 30, 1},
    {"pict_indexed_2_4.pict", &importers::kPictDecoder, 80, 50, 4},
    {"pict_direct16.pict", &importers::kPictDecoder, 130, 6, 16},
    {"pict_mixed_noheader.pict", &importers::kPictDecoder, 50, 40, 32},
    {"pict_nopad24.pict", &importers::kPictDecoder, 12, 10, 32},
    {"macpaint.mac", &importers::kMacPaintDecoder, 576, 720, 1, false},
    {"macpaint_binary.mac", &importers::kMacPaintDecoder, 576, 720, 1},
    {"sgi_rgb_rle.sgi", &importers::kSgiDecoder, 37, 23, 24},
    {"sgi_grey_verbatim.bw", &importers::kSgiDecoder, 37, 23, 40},
    {"sgi_rgba_rle.rgba", &importers::kSgiDecoder, 37, 23, 32},
    {"sgi_rgb16.sgi", &importers::kSgiDecoder, 37, 23, 24},
    {"sgi_greyalpha_rle.sgi", &importers::kSgiDecoder, 37, 23, 32},
    {"sgi_grey16_rle.sgi", &importers::kSgiDecoder, 37, 23, 40},
    {"sgi_rgba16_verbatim.sgi", &importers::kSgiDecoder, 37, 23, 32},
    {"psd_rgb_rle.psd", &importers::kPsdDecoder, 37, 23, 24},
    {"psd_rgb_raw.psd", &importers::kPsdDecoder, 37, 23, 24},
    {"psd_grey.psd", &importers::kPsdDecoder, 37, 23, 40},
    {"psd_indexed.psd", &importers::kPsdDecoder, 37, 23, 8},
    {"psd_bitmap.psd", &importers::kPsdDecoder, 37, 23, 1},
    {"psd_rgb16.psd", &importers::kPsdDecoder, 37, 23, 24},
    {"psd_rgba.psd", &importers::kPsdDecoder, 37, 23, 32},
    {"qtif_png.qtif", &importers::kQtifDecoder, 37, 23, 32},
    {"qtif_jpeg.qti", &importers::kQtifDecoder, 37, 23, 24},
    {"qtif_raw24.qtif", &importers::kQtifDecoder, 37, 23, 24},
    {"qtif_raw32.qtif", &importers::kQtifDecoder, 37, 23, 32},
};

std::string FixturePath(const std::string& name) {
  return testing_support::SourcePath("tests/fixtures/legacy/" + name);
}

std::string Stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

class LegacyFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(LegacyFixture, DecodesEveryPixel) {
  const Fixture& fx = GetParam();
  const std::vector<uint8_t> bytes = ReadFile(FixturePath(fx.file));
  ASSERT_FALSE(bytes.empty()) << fx.file;
  Image expected;
  ASSERT_TRUE(testing_support::ReadGzipPam(FixturePath(Stem(fx.file) + ".pam.gz"), &expected)) << fx.file;

  EXPECT_EQ(fx.decoder->sniff(bytes.data(), bytes.size()), fx.byContent);
  PictureInfo info;
  ASSERT_TRUE(fx.decoder->probe(bytes.data(), bytes.size(), &info));
  EXPECT_EQ(info.width, fx.width);
  EXPECT_EQ(info.height, fx.height);
  EXPECT_EQ(info.depth, fx.depth);
  ASSERT_EQ(info.width, expected.width);
  ASSERT_EQ(info.height, expected.height);

  // Rows with slack, filled with a marker, so that stride mistakes and skipped pixels show.
  const size_t rowBytes = size_t(info.width) * 4 + 12;
  std::vector<uint8_t> buffer(rowBytes * size_t(info.height), 0x5A);
  Target target{buffer.data(), rowBytes, info.width, info.height};
  ASSERT_TRUE(fx.decoder->decode(importers::Source{bytes.data(), bytes.size(), -1}, target));
  int wrong = 0;
  for (int y = 0; y < info.height; ++y) {
    for (int x = 0; x < info.width; ++x) {
      const uint8_t* got = buffer.data() + size_t(y) * rowBytes + size_t(x) * 4;  // A R G B
      const uint8_t* want = expected.rgba.data() + (size_t(y) * expected.width + x) * 4;  // R G B A
      if (got[1] != want[0] || got[2] != want[1] || got[3] != want[2] || got[0] != want[3]) {
        if (++wrong <= 3)
          ADD_FAILURE() << fx.file << " (" << x << ", " << y << "): got ARGB " << int(got[0]) << ","
                        << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << " want "
                        << int(want[3]) << "," << int(want[0]) << "," << int(want[1]) << ","
                        << int(want[2]);
      }
    }
    for (size_t i = size_t(info.width) * 4; i < rowBytes; ++i)
      ASSERT_EQ(buffer[size_t(y) * rowBytes + i], 0x5A) << fx.file << " wrote past row " << y;
  }
  EXPECT_EQ(wrong, 0) << fx.file;
}

// Content sniffing over the whole registry, in its order, lands on the fixture's decoder.
TEST_P(LegacyFixture, ContentSniffingChoosesItsDecoder) {
  const Fixture& fx = GetParam();
  const std::vector<uint8_t> bytes = ReadFile(FixturePath(fx.file));
  const Decoder* chosen = nullptr;
  for (const Decoder* const* d = importers::AllDecoders(); *d; ++d) {
    PictureInfo info;
    if ((*d)->sniff(bytes.data(), bytes.size()) && (*d)->probe(bytes.data(), bytes.size(), &info)) {
      chosen = *d;
      break;
    }
  }
  if (!fx.byContent) {
    EXPECT_EQ(chosen, nullptr) << fx.file << " was claimed by content";
    return;
  }
  ASSERT_NE(chosen, nullptr) << fx.file;
  EXPECT_STREQ(chosen->name, fx.decoder->name) << fx.file;
  EXPECT_EQ(importers::FindDecoder(fx.decoder->name), fx.decoder);
}

// The importer entry gives the same bounds and depth and draws the same colours.
TEST_P(LegacyFixture, ImporterDrawsThePicture) {
  const Fixture& fx = GetParam();
  const std::vector<uint8_t> bytes = ReadFile(FixturePath(fx.file));
  Image expected;
  ASSERT_TRUE(testing_support::ReadGzipPam(FixturePath(Stem(fx.file) + ".pam.gz"), &expected));
  ComponentInstance gi = nullptr;
  const std::string file = fx.file;
  const std::string ext = fx.byContent ? "" : file.substr(file.rfind('.') + 1);
  ASSERT_EQ(importers::NewImporterForData(bytes.data(), bytes.size(), fx.byContent ? nullptr : ext.c_str(), &gi), noErr);
  Rect bounds;
  ASSERT_EQ(GraphicsImportGetNaturalBounds(gi, &bounds), 0);
  EXPECT_EQ(bounds.right - bounds.left, fx.width);
  EXPECT_EQ(bounds.bottom - bounds.top, fx.height);
  ImageDescriptionHandle desc = nullptr;
  ASSERT_EQ(GraphicsImportGetImageDescription(gi, &desc), 0);
  EXPECT_EQ((**desc).depth, fx.depth);
  DisposeHandle(reinterpret_cast<Handle>(desc));

  const long rowBytes = fx.width * 4;
  std::vector<uint8_t> pixels(size_t(rowBytes) * fx.height, 0);
  Rect r;
  SetRect(&r, 0, 0, short(fx.width), short(fx.height));
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, pixels.data(), rowBytes);
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(GraphicsImportSetGWorld(gi, world, nullptr), 0);
  GraphicsImportDraw(gi);
  int wrong = 0;
  for (int i = 0; i < fx.width * fx.height; ++i) {
    const uint8_t* got = pixels.data() + size_t(i) * 4;
    const uint8_t* want = expected.rgba.data() + size_t(i) * 4;
    // Colour only: how a port takes transparency is the importer's business.
    if (want[3] == 255 && (got[1] != want[0] || got[2] != want[1] || got[3] != want[2])) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << fx.file;
  DisposeGWorld(world);
  CloseComponent(gi);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = Stem(info.param.file);
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A picture with no raster opcode at all is refused, both in probe and in decode.
TEST(LegacyPict, PictureWithoutRasterFails) {
  std::vector<uint8_t> pic(512, 0);
  const uint8_t body[] = {0x00, 0x00, 0, 0, 0, 0, 0, 10, 0, 10,  // size, frame
                          0x00, 0x11, 0x02, 0xFF,                // version 2
                          0x00, 0x30, 0, 1, 0, 1, 0, 5, 0, 5,    // frameRect
                          0x00, 0xFF};
  pic.insert(pic.end(), std::begin(body), std::end(body));
  EXPECT_TRUE(importers::kPictDecoder.sniff(pic.data(), pic.size()));
  PictureInfo info;
  EXPECT_FALSE(importers::kPictDecoder.probe(pic.data(), pic.size(), &info));
  std::vector<uint8_t> buffer(10 * 10 * 4);
  Target target{buffer.data(), 40, 10, 10};
  EXPECT_FALSE(importers::kPictDecoder.decode(importers::Source{pic.data(), pic.size(), -1}, target));
}

// MacPaint content sniffing must not claim a picture whose 512-byte header is all zeros, nor a
// picture claim a MacPaint document.
TEST(LegacySniff, WeakMagicDoesNotCrossClaim) {
  const std::vector<uint8_t> pict = ReadFile(FixturePath("pict_indexed8_netpbm.pict"));
  const std::vector<uint8_t> paint = ReadFile(FixturePath("macpaint.mac"));
  EXPECT_FALSE(importers::kMacPaintDecoder.sniff(pict.data(), pict.size()));
  EXPECT_FALSE(importers::kPictDecoder.sniff(paint.data(), paint.size()));
}

// A format without a magic number is never chosen by content alone: a zero-filled file under
// another format's name is refused, under a MacPaint name it is one, and a binary header's type
// code claims a MacPaint document whatever its name.
TEST(LegacySniff, NoMagicMeansTypeCodeOrExtension) {
  const std::vector<uint8_t> zeros(4096, 0);
  struct Case {
    const char* extension;
    OSErr open;
  } const cases[] = {{"png", cantFindHandler}, {"jpg", cantFindHandler}, {nullptr, cantFindHandler},
                     {"mac", noErr}, {"pntg", noErr}};
  for (const Case& c : cases) {
    ComponentInstance gi = nullptr;
    EXPECT_EQ(importers::NewImporterForData(zeros.data(), zeros.size(), c.extension, &gi), c.open)
        << (c.extension ? c.extension : "no extension");
    if (gi) CloseComponent(gi);
  }
  const std::vector<uint8_t> binary = ReadFile(FixturePath("macpaint_binary.mac"));
  ComponentInstance gi = nullptr;
  ASSERT_EQ(importers::NewImporterForData(binary.data(), binary.size(), "png", &gi), noErr);
  ImageDescriptionHandle desc = nullptr;
  ASSERT_EQ(GraphicsImportGetImageDescription(gi, &desc), 0);
  EXPECT_EQ((**desc).cType, UInt32('macp'));
  DisposeHandle(reinterpret_cast<Handle>(desc));
  CloseComponent(gi);
}

}  // namespace
