// The animated PNG writer, read back by an independent chunk parser and libspng: every frame must
// come back exactly as it was added, with its timing, in a file any APNG reader accepts.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/host/capture/apng.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/test_hooks.h"
#include "tests/support/support.h"

namespace {

// Carries the test hook's description of the port over to the writer's own struct, field by field.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
capture::PortPixels PixelsOf(GrafPtr port) {
  testhooks::PortPixels p;
  EXPECT_TRUE(testhooks::ReadPortPixels(port, &p));
  return capture::PortPixels{p.base, p.rowBytes, p.width, p.height, p.depth};
}

using Pixels = std::vector<uint8_t>;  // packed 8-bit RGB

// PNG integers are big-endian: the bytes 0, 0, 1, 44 give 300. Each byte is widened before its
// shift, as a first byte of 0x80 or more would not fit in an int shifted by 24.
uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

struct FrameControl {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delayNum = 0, delayDen = 0;
  uint8_t dispose = 0, blend = 0;
  std::vector<uint8_t> zdata;  // the frame's deflated scanlines, pieces joined
  // How many IDAT or fdAT chunks carried the frame, which lets a test see that a large one was
  // split.
  int pieces = 0;
};

struct Apng {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colourType = 0;
  // These two are what acTL claims, while the list below holds an entry for each fcTL met. The
  // parser does not compare the counts; the tests do.
  uint32_t numFrames = 0, numPlays = 0;
  std::vector<FrameControl> frames;
};

// A file that cannot be opened gives an empty vector, which ParseApng then reports as having no
// signature.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parses the chunks and checks the container rules: signature, CRCs, IHDR first, acTL and the first
// fcTL before the image data, sequence numbers 0, 1, 2... across fcTL and fdAT, IEND last.
::testing::AssertionResult ParseApng(const std::vector<uint8_t>& file, Apng* out) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return ::testing::AssertionFailure() << "no signature";
  size_t at = 8;
  // One counter serves fcTL and fdAT together, while IDAT carries no number. Three frames of one
  // data chunk each would run fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t nextSequence = 0;
  bool seenActl = false, seenIdat = false, seenIend = false;
  int index = 0;
  std::string lastType;
  while (at < file.size()) {
    if (seenIend) return ::testing::AssertionFailure() << "data after IEND";
    // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each around no data.
    // Having them makes the subtraction in the next check unable to wrap, and the length is
    // compared with what remains instead of being added to the position.
    if (file.size() - at < 12) return ::testing::AssertionFailure() << "truncated chunk at " << at;
    uint32_t length = BE32(&file[at]);
    if (length > file.size() - at - 12) return ::testing::AssertionFailure() << "chunk overruns the file";
    std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* data = &file[at + 8];
    // The CRC covers the type and the data but not the length field, hence the start at byte 4 and
    // the four extra bytes.
    uint32_t crc = uint32_t(crc32(0, &file[at + 4], uInt(length + 4)));
    if (crc != BE32(data + length)) return ::testing::AssertionFailure() << "bad CRC in " << type;
    if (index == 0 && type != "IHDR") return ::testing::AssertionFailure() << "first chunk is " << type;
    if (type == "IHDR") {
      if (length != 13) return ::testing::AssertionFailure() << "IHDR length " << length;
      out->width = BE32(data);
      out->height = BE32(data + 4);
      out->depth = data[8];
      out->colourType = data[9];
      if (data[10] || data[11] || data[12]) return ::testing::AssertionFailure() << "unexpected IHDR methods";
    } else if (type == "acTL") {
      if (seenIdat || length != 8) return ::testing::AssertionFailure() << "misplaced or bad acTL";
      seenActl = true;
      out->numFrames = BE32(data);
      out->numPlays = BE32(data + 4);
    } else if (type == "fcTL") {
      if (length != 26) return ::testing::AssertionFailure() << "fcTL length " << length;
      if (BE32(data) != nextSequence++) return ::testing::AssertionFailure() << "fcTL out of sequence";
      FrameControl f;
      f.width = BE32(data + 4);
      f.height = BE32(data + 8);
      f.x = BE32(data + 12);
      f.y = BE32(data + 16);
      f.delayNum = BE16(data + 20);
      f.delayDen = BE16(data + 22);
      f.dispose = data[24];
      f.blend = data[25];
      out->frames.push_back(f);
    } else if (type == "IDAT") {
      // Exactly one fcTL may have come by now, so the default image is also the animation's first
      // frame and its data belongs to entry 0.
      if (!seenActl || out->frames.size() != 1) return ::testing::AssertionFailure() << "IDAT before acTL/fcTL";
      if (seenIdat && lastType != "IDAT") return ::testing::AssertionFailure() << "IDAT chunks not consecutive";
      seenIdat = true;
      out->frames[0].zdata.insert(out->frames[0].zdata.end(), data, data + length);
      out->frames[0].pieces++;
    } else if (type == "fdAT") {
      if (!seenIdat || out->frames.size() < 2 || length < 4) return ::testing::AssertionFailure() << "misplaced fdAT";
      if (BE32(data) != nextSequence++) return ::testing::AssertionFailure() << "fdAT out of sequence";
      // The first four bytes are the sequence number. Without them the pieces join into one zlib
      // stream, just as IDAT data does, and ComposeFrames can decode either kind alike.
      out->frames.back().zdata.insert(out->frames.back().zdata.end(), data + 4, data + length);
      out->frames.back().pieces++;
    } else if (type == "IEND") {
      seenIend = true;
    } else if (!(type[0] & 0x20)) {
      // Bit 0x20 is the lower-case bit of the type's first letter. Unset, it marks a chunk a
      // reader may not skip; types such as tEXt have it set and pass unexamined. PLTE would fail
      // here too, so a palette file is not accepted.
      return ::testing::AssertionFailure() << "unknown critical chunk " << type;
    }
    lastType = type;
    at += size_t(length) + 12;
    ++index;
  }
  if (!seenIend) return ::testing::AssertionFailure() << "no IEND";
  if (!seenIdat) return ::testing::AssertionFailure() << "no IDAT";
  return ::testing::AssertionSuccess();
}

void AppendChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
  // Length, most significant byte first, then the four letters of the type: 300 bytes of data
  // begin 0, 0, 1, 44.
  uint8_t head[8] = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
                     uint8_t(data.size()), uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
  png->insert(png->end(), head, head + 8);
  png->insert(png->end(), data.begin(), data.end());
  uLong crc = crc32(crc32(0, head + 4, 4), data.data(), uInt(data.size()));
  uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  png->insert(png->end(), tail, tail + 4);
}

// Each step runs only if the ones before it succeeded. The size is handed back once the header is
// read, even when the pixels then fail to decode, so callers must look at the result first.
bool DecodeRgb(const std::vector<uint8_t>& png, Pixels* rgb, uint32_t* width, uint32_t* height) {
  spng_ctx* ctx = spng_ctx_new(0);
  bool ok = ctx && spng_set_png_buffer(ctx, png.data(), png.size()) == 0;
  spng_ihdr ihdr{};
  size_t size = 0;
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  if (ok) {
    rgb->resize(size);
    ok = spng_decode_image(ctx, rgb->data(), size, SPNG_FMT_RGB8, 0) == 0;
    *width = ihdr.width;
    *height = ihdr.height;
  }
  spng_ctx_free(ctx);
  return ok;
}

// Decodes every frame with libspng (as a plain PNG of the frame's own size) and lays it over the
// canvas as the container says (dispose none, blend source): the canvas after each frame.
::testing::AssertionResult ComposeFrames(const Apng& apng, std::vector<Pixels>* shown) {
  Pixels canvas(size_t(apng.width) * apng.height * 3, 0);
  for (size_t i = 0; i < apng.frames.size(); ++i) {
    const FrameControl& f = apng.frames[i];
    if (f.dispose != 0 || f.blend != 0) return ::testing::AssertionFailure() << "frame " << i << " ops";
    if (f.width == 0 || f.height == 0 || f.x + f.width > apng.width || f.y + f.height > apng.height)
      return ::testing::AssertionFailure() << "frame " << i << " outside the image";
    // The first frame has to cover everything: the canvas starts as zeros, and a smaller frame
    // would leave black that no one had added.
    if (i == 0 && (f.x || f.y || f.width != apng.width || f.height != apng.height))
      return ::testing::AssertionFailure() << "first frame is not the whole image";
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> png(sig, sig + 8);
    // A frame shares the file's depth and colour type but has its own size, so it needs a header
    // of its own. Bytes 10 to 12 stay zero, the only methods ParseApng lets through.
    std::vector<uint8_t> ihdr(13, 0);
    for (int k = 0; k < 4; ++k) {
      ihdr[k] = uint8_t(f.width >> (24 - 8 * k));
      ihdr[4 + k] = uint8_t(f.height >> (24 - 8 * k));
    }
    ihdr[8] = apng.depth;
    ihdr[9] = apng.colourType;
    AppendChunk(&png, "IHDR", ihdr);
    AppendChunk(&png, "IDAT", f.zdata);
    AppendChunk(&png, "IEND", {});
    Pixels part;
    uint32_t w = 0, h = 0;
    if (!DecodeRgb(png, &part, &w, &h)) return ::testing::AssertionFailure() << "frame " << i << " does not decode";
    // Rows are copied singly because the part and the canvas differ in width. On a 37 × 23 canvas
    // a one-pixel frame at (36, 22) goes to byte (22 × 37 + 36) × 3 = 2550, the last three of
    // 2553.
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(&canvas[((f.y + y) * apng.width + f.x) * 3], &part[y * w * 3], w * 3);
    // Stores a copy; the canvas itself carries on into the next frame, which is what dispose none
    // means.
    shown->push_back(canvas);
  }
  return ::testing::AssertionSuccess();
}

// The generator's sequence is fixed by the standard, so a seed gives the same picture on each run
// and a failure can be repeated.
Pixels Noise(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Pixels p(size_t(width) * height * 3);
  for (auto& v : p) v = uint8_t(rng());
  return p;
}

// Smooth in red and green, with a blue that mixes both coordinates, so swapped axes or channels
// would show up in the comparison.
Pixels Gradient(int width, int height) {
  Pixels p(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(size_t(y) * width + x) * 3];
      q[0] = uint8_t(x * 7);
      q[1] = uint8_t(y * 11);
      q[2] = uint8_t((x * y) ^ 0x5A);
    }
  return p;
}

// Native 0xAARRGGBB words with a padded stride and alpha that must not leak into the colours.
std::vector<uint32_t> AsScreen(const Pixels& rgb, int width, int height, int strideWords) {
  // The padding words hold a conspicuous non-zero value, so that a writer taking them for pixels
  // would produce a visibly different frame.
  std::vector<uint32_t> words(size_t(strideWords) * height, 0xDEADBEEF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* q = &rgb[(size_t(y) * width + x) * 3];
      uint32_t alpha = uint32_t((x * 37 + y) & 0xFF) << 24;
      words[size_t(y) * strideWords + x] = alpha | (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2];
    }
  return words;
}

// TempDir makes a new folder on each call, so equal names from different tests do not meet.
std::string TempFile(const std::string& name) { return testing_support::TempDir() + "/" + name; }

TEST(Apng, EveryFrameReadsBackExactlyWithItsDelay) {
  const int W = 37, H = 23;
  std::vector<Pixels> frames;
  frames.push_back(Noise(W, H, 1));
  frames.push_back(Gradient(W, H));
  frames.push_back(frames.back());  // unchanged
  Pixels corner = frames.back();
  // Byte (23 × 37 - 1) × 3 + 1 = 2551, the green sample of pixel (36, 22).
  corner[(size_t(H) * W - 1) * 3 + 1] ^= 0xFF;  // only the bottom-right pixel
  frames.push_back(corner);
  Pixels block = corner;
  for (int y = 5; y < 12; ++y)
    for (int x = 9; x < 30; ++x) block[(size_t(y) * W + x) * 3] = uint8_t(x + y);
  frames.push_back(block);
  frames.push_back(Noise(W, H, 2));

  const std::string path = TempFile("frames.apng");
  {
    capture::ApngWriter writer;
    ASSERT_TRUE(writer.Open(path, W, H));
    for (size_t i = 0; i < frames.size(); ++i) {
      // Odd frames go in as padded screen words and even ones as packed RGB, so each frame follows
      // one that came in the other form. Frame 3 differs from frame 2 in one pixel; finding just
      // that pixel later shows that neither alpha nor padding was counted as a change.
      if (i % 2) {
        std::vector<uint32_t> screen = AsScreen(frames[i], W, H, W + 3);
        ASSERT_TRUE(writer.AddScreenFrame(screen.data(), (W + 3) * 4)) << i;
      } else {
        ASSERT_TRUE(writer.AddRgbFrame(frames[i].data())) << i;
      }
    }
    EXPECT_EQ(writer.FrameCount(), frames.size());
    ASSERT_TRUE(writer.Finish());
  }

  std::vector<uint8_t> file = ReadFile(path);
  Apng apng;
  ASSERT_TRUE(ParseApng(file, &apng));
  EXPECT_EQ(apng.width, uint32_t(W));
  EXPECT_EQ(apng.height, uint32_t(H));
  EXPECT_EQ(apng.depth, 8);
  EXPECT_EQ(apng.colourType, 2);
  // Open was not told how many frames would follow, yet acTL stands ahead of the image data and
  // must hold the final number.
  EXPECT_EQ(apng.numFrames, frames.size());
  // Zero plays means that the animation repeats without end.
  EXPECT_EQ(apng.numPlays, 0u);
  ASSERT_EQ(apng.frames.size(), frames.size());
  for (const FrameControl& f : apng.frames) {
    // Open was given no timing here, so 1/50 of a second, 20 ms a frame, is its default.
    EXPECT_EQ(f.delayNum, 1);
    EXPECT_EQ(f.delayDen, 50);
  }
  // A one-pixel change costs a one-pixel frame.
  EXPECT_EQ(apng.frames[3].width, 1u);
  EXPECT_EQ(apng.frames[3].height, 1u);
  EXPECT_EQ(apng.frames[3].x, uint32_t(W - 1));
  EXPECT_EQ(apng.frames[3].y, uint32_t(H - 1));

  std::vector<Pixels> shown;
  // The unchanged frame 2 must be present as well, and ComposeFrames refuses an empty rectangle,
  // so it has to cover at least one pixel.
  ASSERT_TRUE(ComposeFrames(apng, &shown));
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(shown[i] == frames[i]) << "frame " << i;

  // Readers without animation show the first frame.
  Pixels still;
  uint32_t w = 0, h = 0;
  // The whole animated file goes to the plain decoder, which must come back with the default
  // image.
  ASSERT_TRUE(DecodeRgb(file, &still, &w, &h));
  EXPECT_TRUE(still == frames[0]);
}

TEST(Apng, PortFramesCarryThePortsColours) {
  const short W = 19, H = 11;
  Rect bounds;
  SetRect(&bounds, 0, 0, W, H);
  // Rows are 19 × 4 + 12 = 88 and 19 × 2 + 6 = 44 bytes long. The noise fills padding and unused
  // alpha bits too. The worlds draw on this memory directly, so the vectors must outlive them.
  std::vector<uint8_t> big(size_t(W * 4 + 12) * H), small(size_t(W * 2 + 6) * H);
  std::mt19937 rng(7);
  for (auto& v : big) v = uint8_t(rng());
  for (auto& v : small) v = uint8_t(rng());
  GWorldPtr world32 = nullptr, world16 = nullptr;
  ASSERT_EQ(QTNewGWorldFromPtr(&world32, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, big.data(), W * 4 + 12), noErr);
  ASSERT_EQ(QTNewGWorldFromPtr(&world16, k16BE555PixelFormat, &bounds, nullptr, nullptr, 0, small.data(), W * 2 + 6), noErr);

  const std::string path = TempFile("ports.apng");
  capture::ApngWriter writer;
  // Taken before the writer sees the ports, to be compared once it is done.
  const UInt64 stamps[2] = {world32->pixelStamp, world16->pixelStamp};
  // A delay other than the default, 1/25, shows that the arguments reach the fcTL chunks.
  ASSERT_TRUE(writer.Open(path, W, H, 1, 25));
  ASSERT_TRUE(writer.AddPortFrame(PixelsOf(world32)));
  ASSERT_TRUE(writer.AddPortFrame(PixelsOf(world16)));
  ASSERT_TRUE(writer.Finish());
  // Read, not handed out to be written: what the drawing layer noted of the ports still holds.
  EXPECT_EQ(world32->pixelStamp, stamps[0]);
  EXPECT_EQ(world16->pixelStamp, stamps[1]);

  Apng apng;
  ASSERT_TRUE(ParseApng(ReadFile(path), &apng));
  ASSERT_EQ(apng.frames.size(), 2u);
  EXPECT_EQ(apng.frames[1].delayDen, 25);
  std::vector<Pixels> shown;
  ASSERT_TRUE(ComposeFrames(apng, &shown));
  GWorldPtr worlds[2] = {world32, world16};
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The drawing layer's own reading of the pixel is the reference, so the writer must widen
        // 5-bit samples to 8 bits in the same way. The mask drops alpha, which the file does not
        // hold.
        uint32_t argb = quickdraw::ReadPixelARGB(worlds[i], x, y);
        const uint8_t* q = &shown[i][(size_t(y) * W + x) * 3];
        ASSERT_EQ((uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2], argb & 0xFFFFFF)
            << "frame " << i << " at " << x << "," << y;
      }
  }
  DisposeGWorld(world32);
  DisposeGWorld(world16);
}

TEST(Apng, LargeFramesSpanSeveralChunks) {
  const int W = 700, H = 600;  // noise does not compress: well over one chunk's worth
  Pixels noise = Noise(W, H, 3);
  Pixels changed = noise;
  // A row is 2100 bytes, a multiple of 5, so the same columns change in every row, from pixel 0 to
  // pixel 698 (byte 2095). The second frame therefore stays nearly full size and, still being
  // noise, as hard to compress.
  for (size_t i = 0; i < changed.size(); i += 5) changed[i] ^= 0x3C;
  const std::string path = TempFile("large.apng");
  capture::ApngWriter writer;
  ASSERT_TRUE(writer.Open(path, W, H));
  ASSERT_TRUE(writer.AddRgbFrame(noise.data()));
  ASSERT_TRUE(writer.AddRgbFrame(changed.data()));
  ASSERT_TRUE(writer.Finish());
  Apng apng;
  ASSERT_TRUE(ParseApng(ReadFile(path), &apng));
  ASSERT_EQ(apng.frames.size(), 2u);
  EXPECT_GT(apng.frames[0].pieces, 1);
  // The second frame's pieces are fdAT chunks, each with its own sequence number, which ParseApng
  // has checked.
  EXPECT_GT(apng.frames[1].pieces, 1);
  std::vector<Pixels> shown;
  ASSERT_TRUE(ComposeFrames(apng, &shown));
  EXPECT_TRUE(shown[0] == noise);
  EXPECT_TRUE(shown[1] == changed);
}

TEST(Apng, RefusesWhatItCannotWrite) {
  const std::string path = TempFile("refused.apng");
  // Each case has one bad value among good ones: no width, a negative height, a width one past
  // 32767, a zero denominator, a negative numerator, and a denominator too large for fcTL's 16-bit
  // field.
  struct Case {
    int width, height, delayNum, delayDen;
  } cases[] = {{0, 10, 1, 50}, {10, -1, 1, 50}, {32768, 10, 1, 50}, {10, 10, 1, 0}, {10, 10, -1, 50}, {10, 10, 1, 65536}};
  for (const Case& c : cases) {
    capture::ApngWriter writer;
    EXPECT_FALSE(writer.Open(path, c.width, c.height, c.delayNum, c.delayDen))
        << c.width << "x" << c.height << " " << c.delayNum << "/" << c.delayDen;
    EXPECT_FALSE(writer.IsOpen());
  }
  // A refused Open must not leave a file behind; fopen gives null when there is none.
  EXPECT_FALSE(std::fopen(path.c_str(), "rb"));

  capture::ApngWriter writer;
  // Nothing has made this folder, so the file cannot be created. The same writer is opened again
  // below, so a failed Open must leave it fit for use.
  EXPECT_FALSE(writer.Open(TempFile("no/such/folder.apng"), 4, 4));
  uint8_t rgb[4 * 4 * 3] = {};
  EXPECT_FALSE(writer.AddRgbFrame(rgb));  // nothing open
  EXPECT_FALSE(writer.Finish());

  ASSERT_TRUE(writer.Open(path, 4, 4));
  // The refusal must not disturb the recording in progress, which the next checks go on using.
  EXPECT_FALSE(writer.Open(path, 4, 4));  // already recording
  Rect bounds;
  SetRect(&bounds, 0, 0, 5, 4);
  std::vector<uint8_t> buffer(5 * 4 * 4);
  GWorldPtr wrongSize = nullptr;
  // One column wider than the recording, with rows of 5 × 4 = 20 bytes.
  ASSERT_EQ(QTNewGWorldFromPtr(&wrongSize, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer.data(), 20), noErr);
  EXPECT_FALSE(writer.AddPortFrame(PixelsOf(wrongSize)));
  EXPECT_FALSE(writer.AddPortFrame(capture::PortPixels{}));
  DisposeGWorld(wrongSize);
  // Without a frame there is no PNG to keep.
  EXPECT_EQ(writer.FrameCount(), 0u);
  // Finishing with no frames fails but still ends the recording: the file is gone, and the same
  // writer and path can be opened again below.
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(std::fopen(path.c_str(), "rb"));

  // A refused frame leaves the recording usable.
  ASSERT_TRUE(writer.Open(path, 4, 4));
  // Four pixels of four bytes need 16 bytes a row, so 8 must be refused.
  EXPECT_FALSE(writer.AddScreenFrame(reinterpret_cast<const uint32_t*>(rgb), 8));  // stride too short
  EXPECT_TRUE(writer.AddRgbFrame(rgb));
  EXPECT_TRUE(writer.Finish());
  Apng apng;
  EXPECT_TRUE(ParseApng(ReadFile(path), &apng));
  // The refused frame is not counted.
  EXPECT_EQ(apng.numFrames, 1u);
}

TEST(Apng, AnOpenRecordingIsFinishedWhenTheWriterGoes) {
  const std::string path = TempFile("dropped.apng");
  Pixels a = Gradient(8, 6), b = Noise(8, 6, 9);
  {
    // Finish is not called on purpose. The writer's destructor, at the end of this block, has to
    // complete the file, so it is read only after the block.
    capture::ApngWriter writer;
    ASSERT_TRUE(writer.Open(path, 8, 6));
    ASSERT_TRUE(writer.AddRgbFrame(a.data()));
    ASSERT_TRUE(writer.AddRgbFrame(b.data()));
  }
  Apng apng;
  ASSERT_TRUE(ParseApng(ReadFile(path), &apng));
  // The frame count in acTL must be right on this path too, not just the closing chunk.
  EXPECT_EQ(apng.numFrames, 2u);
  std::vector<Pixels> shown;
  ASSERT_TRUE(ComposeFrames(apng, &shown));
  EXPECT_TRUE(shown[1] == b);
}

}  // namespace
