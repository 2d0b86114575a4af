// Pictures as real tools write them (tests/fixtures/corpus/make_corpus.sh), each matched pixel for
// pixel against a second tool's decoding of the same file, drawn through the importer into a
// 32-bit and a 16-bit world; and the same files damaged, each either loading what decoded or
// refused at the importer, as its case says.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/importers/importers.h"
#include "platform/quickdraw/quickdraw.h"
#include "tests/support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& name) {
  std::ifstream in(testing_support::SourcePath("tests/fixtures/corpus/" + name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using testing_support::Image;

// A gzip-compressed PAM with four 8-bit channels.
bool ReadReference(const std::string& name, Image* out) {
  return testing_support::ReadGzipPam(testing_support::SourcePath("tests/fixtures/corpus/" + name), out);
}

struct Load {
  OSErr open = noErr;
  ComponentResult draw = noErr;
  int width = 0, height = 0;
  Bytes argb;     // the 32-bit world, A R G B
  Bytes words16;  // the 16-bit world, big-endian 0RRRRRGGGGGBBBBB
};

void DrawInto(GraphicsImportComponent gi, int w, int h, OSType format, int bytesPerPixel, Bytes* pixels,
              ComponentResult* status) {
  pixels->assign(size_t(w) * size_t(h) * size_t(bytesPerPixel), 0);
  Rect r;
  SetRect(&r, 0, 0, short(w), short(h));
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, format, &r, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels->data()),
                     long(w) * bytesPerPixel);
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(GraphicsImportSetGWorld(gi, world, nullptr), noErr);
  *status = GraphicsImportDraw(gi);
  DisposeGWorld(world);
}

Load LoadBytes(const Bytes& bytes, const std::string& extension) {
  Load load;
  ComponentInstance gi = nullptr;
  load.open = importers::NewImporterForData(bytes.data(), bytes.size(), extension.c_str(), &gi);
  if (load.open != noErr) return load;
  Rect bounds;
  GraphicsImportGetNaturalBounds(gi, &bounds);
  load.width = bounds.right;
  load.height = bounds.bottom;
  ComponentResult status16 = noErr;
  DrawInto(gi, load.width, load.height, k32ARGBPixelFormat, 4, &load.argb, &load.draw);
  DrawInto(gi, load.width, load.height, k16BE555PixelFormat, 2, &load.words16, &status16);
  EXPECT_EQ(status16, load.draw) << "the 16-bit draw reports otherwise";
  CloseComponent(gi);
  return load;
}

std::string Extension(const std::string& file) { return file.substr(file.rfind('.') + 1); }
std::string Stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

// Rows [first, last) of the load against the reference: colour where the reference is not
// transparent, alpha everywhere; and the 16-bit world as each channel's top five bits.
int Mismatches(const Load& load, const Image& ref, int first, int last, int tolerance) {
  int wrong = 0;
  for (int y = first; y < last; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const size_t i = size_t(y) * size_t(ref.width) + size_t(x);
      const uint8_t* want = &ref.rgba[i * 4];
      const uint8_t* got = &load.argb[i * 4];
      bool bad = got[0] != want[3];
      for (int c = 0; c < 3 && want[3] != 0; ++c) bad = bad || std::abs(int(got[1 + c]) - int(want[c])) > tolerance;
      const unsigned v = (unsigned(load.words16[i * 2]) << 8) | load.words16[i * 2 + 1];
      const unsigned expected16 = ((got[1] >> 3) << 10) | ((got[2] >> 3) << 5) | (got[3] >> 3);
      bad = bad || v != expected16;
      if (bad && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ") ARGB " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << "," << int(got[3]) << " want " << int(want[3]) << "," << int(want[0])
                      << "," << int(want[1]) << "," << int(want[2]) << " (16-bit " << std::hex << v << ")";
    }
  }
  return wrong;
}

struct Written {
  const char* file;
  int tolerance;  // 0 but where the reference tool rounds differently, said why
};

const Written kWritten[] = {
    {"png_pillow.png", 0}, {"png_im.png", 0}, {"png_gm_alpha.png", 0}, {"png_netpbm_16bit.png", 0},
    {"png_netpbm_interlaced.png", 0},
    // libjpeg's own decoder with the same integer transform: the same pixels.
    {"jpeg_cjpeg.jpg", 0}, {"jpeg_cjpeg_progressive.jpg", 0}, {"jpeg_im_progressive.jpg", 0}, {"jpeg_gm.jpg", 0},
    {"jpeg_pillow.jpg", 0}, {"jpeg_warning.jpg", 0},
    // CMYK: ImageMagick's conversion to RGB is the same product of inks, rounded its own way.
    {"jpeg_im_cmyk.jpg", 1}, {"jpeg_pillow_cmyk.jpg", 1},
    {"tiff_im.tif", 0}, {"tiff_gm_lzw.tif", 0}, {"tiff_pillow_deflate.tif", 0}, {"tiff_strips.tif", 0},
    {"tiff_tiles_lzw.tif", 0}, {"tiff_packbits.tif", 0}, {"tiff_zip_predictor.tif", 0}, {"tiff_im_alpha.tif", 0},
    {"bmp_core12_netpbm.bmp", 0}, {"bmp_os2_16_built.bmp", 0}, {"bmp_info40_netpbm.bmp", 0},
    {"bmp_info40_pillow.bmp", 0}, {"bmp_info40_im.bmp", 0}, {"bmp_info52_built.bmp", 0},
    {"bmp_info56_built.bmp", 0}, {"bmp_os2_64_built.bmp", 0}, {"bmp_v4_108_im_alpha.bmp", 0},
    {"bmp_v5_124_im.bmp", 0}, {"bmp_gm.bmp", 0},
    {"gif_pillow.gif", 0}, {"gif_im.gif", 0}, {"gif_gm_interlaced.gif", 0}, {"gif_netpbm.gif", 0},
    {"webp_cwebp_lossless.webp", 0}, {"webp_cwebp_lossy.webp", 0}, {"webp_cwebp_alpha.webp", 0},
    {"pict_im.pict", 0}, {"pict_gm.pict", 0}, {"pict_im_64.pict", 0}, {"pict_gm_64.pict", 0},
    {"pict_netpbm.pict", 0}, {"macpaint_netpbm.mac", 0},
};

TEST(CorpusTest, EachWriterDecodesAsASecondToolDoes) {
  for (const Written& w : kWritten) {
    SCOPED_TRACE(w.file);
    Image ref;
    ASSERT_TRUE(ReadReference(Stem(w.file) + ".ref.pam.gz", &ref));
    const Load load = LoadBytes(ReadBytes(w.file), Extension(w.file));
    ASSERT_EQ(load.open, noErr);
    EXPECT_EQ(load.draw, noErr);
    ASSERT_EQ(load.width, ref.width);
    ASSERT_EQ(load.height, ref.height);
    EXPECT_EQ(Mismatches(load, ref, 0, ref.height, w.tolerance), 0);
  }
}

enum class Outcome { kWhole, kPart, kRefused };

struct Damaged {
  const char* file;
  int percent;       // of the file kept
  Outcome outcome;
  int firstGood, lastGood;  // kPart: rows that match the whole file's reference
  const char* why;
};

const Damaged kDamaged[] = {
    {"jpeg_cjpeg.jpg", 10, Outcome::kRefused, 0, 0, "the cut falls in the tables: no header"},
    {"jpeg_cjpeg.jpg", 50, Outcome::kRefused, 0, 0, "the cut falls before the scan"},
    {"jpeg_cjpeg.jpg", 90, Outcome::kPart, 0, 8, "the first rows of blocks decode"},
    {"jpeg_warning.jpg", 100, Outcome::kWhole, 0, 23, "stray bytes before a marker are a warning only"},
    {"png_pillow.png", 10, Outcome::kRefused, 0, 0, "the cut falls in the image header"},
    {"png_pillow.png", 50, Outcome::kPart, 0, 0, "loads at its size, damaged: the cut comes before zlib gives a row"},
    {"png_pillow.png", 90, Outcome::kPart, 0, 16, "rows before the cut in the image data"},
    {"bmp_info40_pillow.bmp", 10, Outcome::kPart, 22, 23, "bottom-up: the bottom row is there"},
    {"bmp_info40_pillow.bmp", 50, Outcome::kPart, 13, 23, "bottom-up: the bottom rows decode"},
    {"bmp_info40_pillow.bmp", 90, Outcome::kPart, 3, 23, "bottom-up: the bottom rows decode"},
    {"gif_im.gif", 10, Outcome::kRefused, 0, 0, "the cut falls in the colour table"},
    {"gif_im.gif", 90, Outcome::kPart, 0, 10, "rows before the cut in the image data"},
    {"tiff_strips.tif", 50, Outcome::kRefused, 0, 0, "the directory comes after the strips: cut off"},
    {"webp_cwebp_lossless.webp", 50, Outcome::kPart, 0, 0, "loads at its size, damaged: a lossless stream gives no row before its end"},
    {"pict_gm.pict", 50, Outcome::kPart, 0, 6, "rows of the raster before the cut"},
    {"pict_gm.pict", 90, Outcome::kPart, 0, 18, "rows of the raster before the cut"},
    {"macpaint_netpbm.mac", 50, Outcome::kPart, 0, 100, "rows unpacked before the cut"},
    {"macpaint_netpbm.mac", 1, Outcome::kRefused, 0, 0, "the cut falls in the 512-byte header"},
};

TEST(CorpusTest, DamagedFilesLoadWhatDecodedOrAreRefused) {
  for (const Damaged& d : kDamaged) {
    SCOPED_TRACE(std::string(d.file) + " kept to " + std::to_string(d.percent) + "%: " + d.why);
    Image ref;
    ASSERT_TRUE(ReadReference(Stem(d.file) + ".ref.pam.gz", &ref));
    Bytes bytes = ReadBytes(d.file);
    bytes.resize(bytes.size() * size_t(d.percent) / 100);
    const Load load = LoadBytes(bytes, Extension(d.file));
    if (d.outcome == Outcome::kRefused) {
      EXPECT_NE(load.open, noErr);
      continue;
    }
    ASSERT_EQ(load.open, noErr);
    ASSERT_EQ(load.width, ref.width);
    ASSERT_EQ(load.height, ref.height);
    EXPECT_EQ(load.draw, d.outcome == Outcome::kWhole ? noErr : codecBadDataErr);
    EXPECT_EQ(Mismatches(load, ref, d.firstGood, d.lastGood, 0), 0);
  }
}

// Headers that declare the largest picture and hold no pixel data: refused before a buffer is
// asked for, with the size still known to the probe.
TEST(CorpusTest, AHeaderWithNoDataIsRefused) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0,
               ',', 0, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0, ';'};
  Bytes bmp(64, 0);
  const uint8_t head[] = {'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0x7F, 0, 0,
                          0xFF, 0x7F, 0, 0, 1, 0, 24, 0};
  std::memcpy(bmp.data(), head, sizeof head);
  Bytes png = ReadBytes("png_pillow.png");
  png.resize(33);  // signature and image header only
  png[16] = png[20] = 0;
  png[17] = png[21] = 0;
  png[18] = png[22] = 0x7F;
  png[19] = png[23] = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* extension;
  } const cases[] = {{"gif", gif, "gif"}, {"bmp", bmp, "bmp"}, {"png", png, "png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Load load = LoadBytes(c.bytes, c.extension);
    EXPECT_EQ(load.open, cantFindHandler);
  }
}

}  // namespace
