// Hostile pictures of every format, each made from a small valid file by one named mutation and
// loaded the way the program loads pictures (file, importer, bounds, a draw into a world). Each is
// refused, or where the decoders are lenient on purpose, stays inside what it damaged; nothing
// crashes, and no decoder asks for memory on the scale of a picture it refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/importers/importers.h"
#include "platform/importers/packbits.h"
#include "platform/quickdraw/quickdraw.h"
#include "tests/support/support.h"

// The largest single request for memory while a load is watched. Every allocation passes
// through malloc (operator new included); under AddressSanitizer its allocator reports them.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<size_t> gBiggest{0};

void NoteRequest(size_t n) {
  if (!gWatching.load(std::memory_order_relaxed)) return;
  size_t seen = gBiggest.load(std::memory_order_relaxed);
  while (n > seen && !gBiggest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}
}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ASAN 1
#endif
// ThreadSanitizer owns malloc as well, and offers the same hooks.
#if defined(__SANITIZE_THREAD__)
#define HOSTILE_ASAN 1
#endif

#ifdef HOSTILE_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
namespace {
void MallocHook(const volatile void*, size_t size) { NoteRequest(size); }
void FreeHook(const volatile void*) {}
// Installed before main, so the hooks see every allocation of the process; both are required.
const int kHooked = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
// Interposed over the C library's allocator for the libraries too; the request is noted before
// it is tried, so even a refused huge request counts.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t size) noexcept {
  NoteRequest(size);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
  size_t total = 0;
  NoteRequest(__builtin_mul_overflow(count, size, &total) ? SIZE_MAX : total);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) noexcept {
  NoteRequest(size);
  return __libc_realloc(p, size);
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The most a load may ask for at once. The seeds are small: their own decoding costs at most
// libtiff's LZW tables (80 KiB), and one 32-bit row of a 65535-pixel-wide picture is 256 KiB.
constexpr size_t kRequestLimit = size_t(128) << 10;
// A header outside the 16-bit bounds costs less than one row of the picture it claims, which is
// 64 KiB even at a byte a pixel.
constexpr size_t kHugeHeaderLimit = size_t(60) << 10;

Bytes ReadBytes(const std::string& relative) {
  std::ifstream in(testing_support::SourcePath(relative), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- mutations

Bytes Cut(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}
Bytes PutBE16(Bytes b, size_t at, uint32_t v) {
  b.at(at) = uint8_t(v >> 8);
  b.at(at + 1) = uint8_t(v);
  return b;
}
Bytes PutBE32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (24 - 8 * i));
  return b;
}
Bytes PutLE16(Bytes b, size_t at, uint32_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
  return b;
}
Bytes PutLE32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
  return b;
}
Bytes Put(Bytes b, size_t at, std::initializer_list<uint8_t> v) {
  std::copy(v.begin(), v.end(), b.begin() + long(at));
  return b;
}
Bytes Insert(Bytes b, size_t at, std::initializer_list<uint8_t> v) {
  b.insert(b.begin() + long(at), v.begin(), v.end());
  return b;
}
uint32_t BE16(const Bytes& b, size_t at) { return uint32_t(b.at(at) << 8 | b.at(at + 1)); }
uint32_t BE32(const Bytes& b, size_t at) { return BE16(b, at) << 16 | BE16(b, at + 2); }
uint32_t LE16(const Bytes& b, size_t at) { return uint32_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t LE32(const Bytes& b, size_t at) { return LE16(b, at) | LE16(b, at + 2) << 16; }

// ---- what a case expects

enum class Expect {
  kRefused,     // no importer, or the draw reports bad data
  kContained,   // refused, or drawn with nothing but `row` (-1: none) differing from the seed
  kSameAsSeed,  // drawn whole, exactly as the seed
  kColoursIn,   // drawn, every pixel one of `colours`
};

struct Case {
  std::string name;
  std::string seed;  // path under the source tree
  Bytes bytes;
  Expect expect = Expect::kRefused;
  int row = -1;
  std::vector<uint32_t> colours;
  size_t limit = kRequestLimit;
};

struct Load {
  OSErr open = noErr;
  ComponentResult draw = noErr;
  int width = 0, height = 0;
  bool drawn = false;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  size_t biggest = 0;            // largest request while the importer worked
  bool Refused() const { return open != noErr || (drawn && draw != noErr); }
};

std::string ExtensionOf(const std::string& path) { return path.substr(path.rfind('.')); }

// Through the file API, as the program does, into a 32-bit world of the natural size.
Load LoadBytes(const Bytes& bytes, const std::string& extension) {
  static const std::string dir = testing_support::TempDir();
  const std::string path = dir + "/picture" + extension;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Load load;
  FSSpec file;
  if (files::MakeFSSpec(path, &file) != noErr) {
    ADD_FAILURE() << "no file reference for " << path;
    return load;
  }
  ComponentInstance gi = nullptr;
  // The host a long load reads input from is the program's, not the load's: made before the watch.
  host::Current();
  gBiggest = 0;
  gWatching = true;
  load.open = GetGraphicsImporterForFile(&file, &gi);
  Rect bounds{};
  if (load.open == noErr) load.open = OSErr(GraphicsImportGetNaturalBounds(gi, &bounds));
  gWatching = false;
  load.width = bounds.right - bounds.left;
  load.height = bounds.bottom - bounds.top;
  // Only pictures of a size a seed could grow to are drawn; a larger one fails the case anyway.
  if (load.open == noErr && load.width > 0 && load.height > 0 && load.width <= 4096 && load.height <= 4096) {
    const long rowBytes = quickdraw::MinRowBytes(k32ARGBPixelFormat, load.width);
    std::vector<uint8_t> buffer(size_t(rowBytes) * size_t(load.height), 0);
    Rect r;
    SetRect(&r, 0, 0, short(load.width), short(load.height));
    GWorldPtr world = nullptr;
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, buffer.data(), rowBytes);
    if (world) {
      GraphicsImportSetGWorld(gi, world, nullptr);
      gWatching = true;
      load.draw = GraphicsImportDraw(gi);
      gWatching = false;
      load.drawn = true;
      for (int y = 0; y < load.height; ++y)
        for (int x = 0; x < load.width; ++x) load.pixels.push_back(quickdraw::ReadPixelARGB(world, x, y));
      DisposeGWorld(world);
    }
  }
  if (gi) CloseComponent(gi);
  load.biggest = gBiggest;
  return load;
}

// ---- where each format's sections are, in its seed

struct Section {
  std::string name;
  size_t begin, end;  // [begin, end)
};

void Add(std::vector<Case>* out, std::string name, const std::string& seed, Bytes bytes,
         Expect expect = Expect::kRefused, int row = -1, std::vector<uint32_t> colours = {}) {
  out->push_back({std::move(name), seed, std::move(bytes), expect, row, std::move(colours)});
}
// A header claiming a picture outside the 16-bit bounds.
void AddHuge(std::vector<Case>* out, std::string name, const std::string& seed, Bytes bytes) {
  Add(out, std::move(name), seed, std::move(bytes));
  out->back().limit = kHugeHeaderLimit;
}

// Cases that cut a file short inside each of its sections.
void CutEverySection(std::vector<Case>* out, const std::string& format, const std::string& seed,
                     const Bytes& b, const std::vector<Section>& sections) {
  for (const Section& s : sections) {
    // Just after the section starts and in its middle; a one-byte section goes missing whole.
    std::vector<size_t> at = {s.begin + 1, s.begin + (s.end - s.begin) / 2};
    if (s.end - s.begin <= 1) at = {s.begin};
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (size_t n : at) {
      if (n >= b.size()) continue;
      Add(out, format + ": cut in " + s.name + " at " + std::to_string(n), seed, Cut(b, n));
    }
  }
}

struct PngChunk {
  size_t at;  // the length field
  uint32_t length;
  std::string type;
};
std::vector<PngChunk> PngChunks(const Bytes& b) {
  std::vector<PngChunk> chunks;
  for (size_t at = 8; at + 12 <= b.size();) {
    PngChunk c{at, BE32(b, at), std::string(b.begin() + long(at) + 4, b.begin() + long(at) + 8)};
    chunks.push_back(c);
    at += 12 + c.length;
  }
  return chunks;
}
// The chunk with new data, of any length, and its CRC made right: only the change is hostile.
Bytes PngWithChunk(Bytes b, const PngChunk& c, const Bytes& data) {
  Bytes out(b.begin(), b.begin() + long(c.at));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(data.size() >> (24 - 8 * i)));
  out.insert(out.end(), c.type.begin(), c.type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + c.at + 4, uInt(4 + data.size()));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (24 - 8 * i)));
  out.insert(out.end(), b.begin() + long(c.at + 12 + c.length), b.end());
  return out;
}
// Some of a chunk's data bytes overwritten, its CRC made right.
Bytes PngWithChunkData(Bytes b, const PngChunk& c, size_t offset, const Bytes& data) {
  std::copy(data.begin(), data.end(), b.begin() + long(c.at + 8 + offset));
  const uLong crc = crc32(0, b.data() + c.at + 4, uInt(4 + c.length));
  return PutBE32(b, c.at + 8 + c.length, uint32_t(crc));
}

struct JpegSegment {
  size_t at;  // the 0xFF
  uint8_t marker;
  size_t end;
};
std::vector<JpegSegment> JpegSegments(const Bytes& b) {
  std::vector<JpegSegment> segments;
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    const size_t end = at + 2 + BE16(b, at + 2);
    segments.push_back({at, marker, end});
    at = end;
    if (marker == 0xDA) {
      // The entropy-coded data runs to the end-of-image marker.
      segments.push_back({at, 0x00, b.size() - 2});
      break;
    }
  }
  return segments;
}

// The layout of a version 2 picture holding one pixel-map raster, found by walking the opcodes
// the seed has in front of it.
struct PictLayout {
  size_t raster = 0;     // the raster opcode
  size_t table = 0;      // its colour table (0 when direct)
  size_t rects = 0;      // source and destination rectangles
  std::vector<size_t> rows;  // each row's count
  bool wordCounts = false;
  size_t end = 0;        // the end opcode
};
PictLayout PictLayoutOf(const Bytes& b) {
  PictLayout l;
  size_t at = 512 + 10 + 4;  // size word, frame, version opcode
  for (;;) {
    const uint32_t op = BE16(b, at);
    if (op == 0x0C00) at += 2 + 24;
    else if (op == 0x0001) at += 2 + BE16(b, at + 2);
    else if (op == 0x001E) at += 2;
    else if (op == 0x00A0) at += 4;
    else break;
  }
  l.raster = at;
  const uint32_t op = BE16(b, at);
  size_t p = at + 2 + (op == 0x9A || op == 0x9B ? 4 : 0);
  const uint32_t rowBytes = BE16(b, p) & 0x3FFF;
  const uint32_t height = BE16(b, p + 6) - BE16(b, p + 2);
  l.wordCounts = rowBytes > 250;
  p += 2 + 8 + 36;
  if (op == 0x98 || op == 0x99) {
    l.table = p;
    p += 8 + (BE16(b, p + 6) + 1) * 8;
  }
  l.rects = p;
  p += 8 + 8 + 2;
  for (uint32_t y = 0; y < height; ++y) {
    l.rows.push_back(p);
    p += (l.wordCounts ? 2 + BE16(b, p) : 1 + b.at(p));
  }
  if ((p - 512) & 1) ++p;
  l.end = p;
  return l;
}

// ---- the cases

void BmpCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.bmp";  // 12 x 9, 32-bit bitfields
  const Bytes b = ReadBytes(seed);
  const size_t pixels = LE32(b, 10), stride = 12 * 4;
  std::vector<Section> sections = {{"file header", 0, 14}, {"info header", 14, 14 + LE32(b, 14)}};
  for (int row = 0; row < 9; ++row)
    sections.push_back(
        {"row " + std::to_string(row), pixels + size_t(row) * stride, pixels + size_t(row + 1) * stride});
  CutEverySection(out, "bmp", seed, b, sections);
  Add(out, "bmp: cut off the last byte", seed, Cut(b, b.size() - 1));
  AddHuge(out, "bmp: 65535 x 65535", seed, PutLE32(PutLE32(b, 18, 65535), 22, 65535));
  AddHuge(out, "bmp: 65535 x -65535 (top-down)", seed, PutLE32(PutLE32(b, 18, 65535), 22, uint32_t(-65535)));
  Add(out, "bmp: 0 x 0", seed, PutLE32(PutLE32(b, 18, 0), 22, 0));
  Add(out, "bmp: twice the rows the data holds", seed, PutLE32(b, 22, 18));
  Add(out, "bmp: wider than the data", seed, PutLE32(b, 18, 4000));
  Add(out, "bmp: pixels start past the end", seed, PutLE32(b, 10, 0xFFFFFF00u));
  Add(out, "bmp: info header larger than the file", seed, PutLE32(b, 14, 0xFFFFFFF0u));

  const std::string seed8 = "tests/fixtures/hostile/seeds/seed8.bmp";  // 12 x 9, 4-bit, 16 colours
  const Bytes p = ReadBytes(seed8);
  CutEverySection(out, "bmp 4-bit", seed8, p, {{"palette", 54, LE32(p, 10)}, {"pixels", LE32(p, 10), p.size()}});
  // Two colours listed: every other index draws opaque black.
  std::vector<uint32_t> two = {0xFF000000u};
  for (size_t i = 0; i < 2; ++i)
    two.push_back(0xFF000000u | uint32_t(p[54 + 4 * i + 2]) << 16 | uint32_t(p[54 + 4 * i + 1]) << 8 | p[54 + 4 * i]);
  Add(out, "bmp 4-bit: indices past a two-colour palette", seed8, PutLE32(p, 46, 2), Expect::kColoursIn, -1, two);
  Add(out, "bmp 4-bit: colour count of 2^31 - 1, cut in the palette", seed8, Cut(PutLE32(p, 46, 0x7FFFFFFF), 60));

  const std::string rle = "tests/fixtures/pictures/rle8.bmp";  // 6 x 3, bottom-up
  const Bytes r = ReadBytes(rle);
  const size_t at = LE32(r, 10);
  CutEverySection(out, "bmp rle8", rle, r, {{"bottom row", at, at + 10}, {"rows above", at + 10, r.size() - 2}});
  Add(out, "bmp rle8: a 255-pixel run in a 6-pixel row", rle, Put(r, at, {0xFF}), Expect::kContained, 2);
}

void GifCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.gif";  // 12 x 9, two colours
  const Bytes b = ReadBytes(seed);
  CutEverySection(out, "gif", seed, b,
                  {{"signature", 0, 6}, {"screen", 6, 13}, {"colour table", 13, 19}, {"control extension", 19, 27},
                   {"image descriptor", 27, 37}, {"image data", 37, 48}, {"block end", 48, 49}});
  // The trailer only says that nothing follows: a picture that lacks it is whole.
  Add(out, "gif: trailer cut off", seed, Cut(b, 49), Expect::kSameAsSeed);
  AddHuge(out, "gif: 65535 x 65535 screen", seed, PutLE16(PutLE16(b, 6, 65535), 8, 65535));
  Add(out, "gif: 0 x 0 screen", seed, PutLE16(PutLE16(b, 6, 0), 8, 0));
  AddHuge(out, "gif: 65535 x 65535 frame", seed, PutLE16(PutLE16(b, 32, 65535), 34, 65535));
  Add(out, "gif: frame taller than its data", seed, PutLE16(b, 34, 900));
  Add(out, "gif: data block longer than the file", seed, Put(b, 38, {0xFF}));
}

void PngCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.png";  // 12 x 9, indexed
  const Bytes b = ReadBytes(seed);
  std::vector<Section> sections = {{"signature", 0, 8}};
  for (const PngChunk& c : PngChunks(b)) {
    sections.push_back({c.type + " length and type", c.at, c.at + 8});
    if (c.length > 0) sections.push_back({c.type + " data", c.at + 8, c.at + 8 + c.length});
    if (c.type != "IEND") sections.push_back({c.type + " CRC", c.at + 8 + c.length, c.at + 12 + c.length});
  }
  CutEverySection(out, "png", seed, b, sections);
  // spng takes the end chunk by its type alone.
  Add(out, "png: end chunk's CRC cut short", seed, Cut(b, b.size() - 2), Expect::kContained);
  std::map<std::string, PngChunk> chunk;
  for (const PngChunk& c : PngChunks(b)) chunk.emplace(c.type, c);
  const PngChunk& ihdr = chunk.at("IHDR");
  AddHuge(out, "png: 65535 x 65535", seed, PngWithChunkData(b, ihdr, 0, {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
  Add(out, "png: 0 x 0", seed, PngWithChunkData(b, ihdr, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
  Add(out, "png: four times the rows the data holds", seed, PngWithChunkData(b, ihdr, 4, {0, 0, 0, 36}));
  Add(out, "png: IDAT longer than the file", seed, PutBE32(b, chunk.at("IDAT").at, 0x7FFFFFF0u));
  // Indices past a one-entry palette draw opaque black.
  const PngChunk& plte = chunk.at("PLTE");
  const size_t e0 = plte.at + 8;
  const uint32_t first = 0xFF000000u | uint32_t(b[e0]) << 16 | uint32_t(b[e0 + 1]) << 8 | b[e0 + 2];
  Add(out, "png: palette of one entry", seed,
      PngWithChunk(b, plte, Bytes(b.begin() + long(e0), b.begin() + long(e0) + 3)), Expect::kColoursIn, -1,
      {first, 0xFF000000u});
}

void JpegCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.jpg";  // 12 x 9, baseline
  const Bytes b = ReadBytes(seed);
  std::vector<Section> sections = {{"start of image", 0, 2}};
  size_t sof = 0;
  for (const JpegSegment& s : JpegSegments(b)) {
    char name[32];
    std::snprintf(name, sizeof name, s.marker ? "marker %02X" : "scan data", s.marker);
    sections.push_back({name, s.at, s.end});
    if (s.marker == 0xC0) sof = s.at;
  }
  ASSERT_NE(sof, 0u);
  CutEverySection(out, "jpeg", seed, b, sections);
  Add(out, "jpeg: end of image cut off", seed, Cut(b, b.size() - 2));
  AddHuge(out, "jpeg: 65535 x 65535", seed, PutBE16(PutBE16(b, sof + 5, 65535), sof + 7, 65535));
  Add(out, "jpeg: 0 x 0", seed, PutBE16(PutBE16(b, sof + 5, 0), sof + 7, 0));
  Add(out, "jpeg: four times the rows the data holds", seed, PutBE16(b, sof + 5, 36));
  Add(out, "jpeg: a segment longer than the file", seed, PutBE16(b, sof + 2, 0xFFFF));
}

void TiffCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.tif";  // 12 x 9 RGBA, one LZW strip
  const Bytes b = ReadBytes(seed);
  const size_t ifd = LE32(b, 4), entries = LE16(b, ifd);
  std::map<uint32_t, size_t> entry;  // tag -> its entry
  for (size_t i = 0; i < entries; ++i) entry[LE16(b, ifd + 2 + 12 * i)] = ifd + 2 + 12 * i;
  const size_t strip = LE32(b, entry.at(273) + 8), stripBytes = LE32(b, entry.at(279) + 8);
  CutEverySection(out, "tiff", seed, b,
                  {{"header", 0, 8},
                   {"strip", strip, strip + stripBytes},
                   {"directory", ifd, ifd + 2 + 12 * entries + 4},
                   {"bits per sample", LE32(b, entry.at(258) + 8), LE32(b, entry.at(258) + 8) + 8}});
  // An optional tag whose values are cut short is dropped by libtiff; the picture is whole.
  Add(out, "tiff: colour primaries cut short", seed, Cut(b, LE32(b, entry.at(319) + 8) + 24), Expect::kContained);
  auto value = [&](Bytes m, uint32_t tag, uint32_t v) { return PutLE32(m, entry.at(tag) + 8, v); };
  AddHuge(out, "tiff: 65535 x 65535", seed, value(value(b, 256, 65535), 257, 65535));
  Add(out, "tiff: 0 x 0", seed, value(value(b, 256, 0), 257, 0));
  Add(out, "tiff: four times the rows the strip holds", seed, value(value(b, 257, 36), 278, 36));
  Add(out, "tiff: strip byte count past the end", seed, value(b, 279, 0x7FFFFFF0u));
  Add(out, "tiff: strip past the end", seed, value(b, 273, 0x7FFFFFF0u));
  Add(out, "tiff: directory past the end", seed, PutLE32(b, 4, 0x7FFFFFF0u));
  AddHuge(out, "tiff: directory with 65535 entries", seed, PutLE16(b, ifd, 65535));
}

void WebpCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/hostile/seeds/seed.webp";  // 12 x 9: VP8X, ALPH, VP8
  const Bytes b = ReadBytes(seed);
  std::vector<Section> sections = {{"RIFF header", 0, 12}};
  size_t vp8 = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string type(b.begin() + long(at), b.begin() + long(at) + 4);
    const size_t length = LE32(b, at + 4);
    sections.push_back({type + " header", at, at + 8});
    sections.push_back({type + " data", at + 8, at + 8 + length});
    if (type == "VP8 ") vp8 = at;
    at += 8 + length + (length & 1);
  }
  ASSERT_NE(vp8, 0u);
  CutEverySection(out, "webp", seed, b, sections);
  AddHuge(out, "webp: 65535 x 65535 canvas", seed, Put(b, 24, {0xFE, 0xFF, 0x00, 0xFE, 0xFF, 0x00}));
  AddHuge(out, "webp: 16384 x 16384 frame", seed, PutLE16(PutLE16(b, vp8 + 8 + 6, 0x3FFF), vp8 + 8 + 8, 0x3FFF));
  Add(out, "webp: 0 x 0 frame", seed, PutLE16(PutLE16(b, vp8 + 8 + 6, 0), vp8 + 8 + 8, 0));
  Add(out, "webp: chunk longer than the file", seed, PutLE32(b, vp8 + 4, 0x7FFFFFF0u));
  Add(out, "webp: RIFF size past the end", seed, Cut(PutLE32(b, 4, 0x7FFFFFF0u), vp8 + 8 + 20));
}

void PictCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/legacy/pict_indexed8_netpbm.pict";  // 37 x 23, 8-bit packed
  const Bytes b = ReadBytes(seed);
  const PictLayout l = PictLayoutOf(b);
  ASSERT_EQ(BE16(b, l.raster), 0x98u);
  ASSERT_EQ(l.rows.size(), 23u);
  ASSERT_EQ(BE16(b, l.end), 0xFFu);
  std::vector<Section> sections = {{"file header", 0, 512}, {"size and frame", 512, 522}, {"version", 522, 526},
                                   {"header opcode", 526, 552}, {"raster header", l.raster, l.table},
                                   {"colour table", l.table, l.rects}, {"rectangles and mode", l.rects, l.rows[0]}};
  for (size_t y = 0; y < l.rows.size(); ++y)
    sections.push_back({"row " + std::to_string(y), l.rows[y], y + 1 < l.rows.size() ? l.rows[y + 1] : l.end});
  CutEverySection(out, "pict", seed, b, sections);
  // A picture may end without its end opcode; one that only lacks it is whole.
  Add(out, "pict: end opcode cut off", seed, Cut(b, l.end), Expect::kSameAsSeed);
  const size_t frame = 514, bounds = l.raster + 4;
  auto rect = [](Bytes m, size_t at, int top, int left, int bottom, int right) {
    return PutBE16(PutBE16(PutBE16(PutBE16(m, at, uint16_t(top)), at + 2, uint16_t(left)), at + 4, uint16_t(bottom)),
                   at + 6, uint16_t(right));
  };
  AddHuge(out, "pict: 65535 x 65535 frame", seed, rect(b, frame, -32768, -32768, 32767, 32767));
  AddHuge(out, "pict: 65535 x 65535 frame and pixel map",
                  seed, rect(rect(b, frame, -32768, -32768, 32767, 32767), bounds, -32768, -32768, 32767, 32767));
  Add(out, "pict: 0 x 0 frame", seed, rect(b, frame, 0, 0, 0, 0));
  AddHuge(out, "pict: 65535 x 65535 pixel map", seed, rect(b, bounds, -32768, -32768, 32767, 32767));
  Add(out, "pict: pixel map taller than its rows", seed, rect(b, bounds, 0, 0, 900, 37));
  AddHuge(out, "pict: colour table of 65535 entries", seed, PutBE16(b, l.table + 6, 0xFFFE));
  // Opcodes whose own sizes run past the end of the file, put in front of the raster.
  Add(out, "pict: long comment past the end", seed, Insert(b, l.raster, {0x00, 0xA1, 0, 1, 0xFF, 0xFE}));
  Add(out, "pict: reserved long opcode past the end", seed, Insert(b, l.raster, {0x82, 0x01, 0xFF, 0xFF, 0xFF, 0xF0}));
  Add(out, "pict: compressed image past the end", seed, Insert(b, l.raster, {0x82, 0x00, 0x7F, 0xFF, 0xFF, 0xF0}));
  Add(out, "pict: region larger than the file", seed, Insert(b, l.raster, {0x00, 0x01, 0xFF, 0xF0}));
  Add(out, "pict: region smaller than its own size", seed, Insert(b, l.raster, {0x00, 0x01, 0x00, 0x02}));
  Add(out, "pict: row count past the end", seed, Cut(Put(b, l.rows[22], {0xFF}), l.rows[22] + 8));
  Add(out, "pict: a 128-pixel run in a 37-pixel row", seed, Put(b, l.rows[0] + 1, {0x81}), Expect::kContained, 0);
  // Colour-table entries for indices past 255 are ignored: those indices draw black.
  Bytes indexed = b;
  const size_t count = BE16(b, l.table + 6) + 1;
  for (size_t i = 1; i < count; ++i) indexed = PutBE16(indexed, l.table + 8 + 8 * i, 0x100 + uint32_t(i));
  const size_t e0 = l.table + 8;
  const uint32_t first = 0xFF000000u | uint32_t(b[e0 + 2]) << 16 | uint32_t(b[e0 + 4]) << 8 | b[e0 + 6];
  Add(out, "pict: colour entries for indices past the palette", seed, indexed, Expect::kColoursIn, -1,
                  {first, 0xFF000000u});

  const std::string direct = "tests/fixtures/legacy/pict_direct32_im.pict";  // 37 x 23, 32-bit planar
  const Bytes d = ReadBytes(direct);
  const PictLayout dl = PictLayoutOf(d);
  ASSERT_EQ(BE16(d, dl.raster), 0x9Au);
  CutEverySection(out, "pict 32-bit", direct, d,
                  {{"raster header", dl.raster, dl.rects}, {"first row", dl.rows[0], dl.rows[1]},
                   {"last row", dl.rows.back(), dl.end}});
  Add(out, "pict 32-bit: a 128-byte run in a 111-byte row", direct, Put(d, dl.rows[0] + 1, {0x81}),
      Expect::kContained, 0);
}

void MacPaintCases(std::vector<Case>* out) {
  // The size is fixed at 576 x 720, so no header gives a size.
  const std::string seed = "tests/fixtures/legacy/macpaint.mac";
  const Bytes b = ReadBytes(seed);
  // Where each packed row starts: unpack the stream a row at a time.
  std::vector<size_t> rows;

  std::vector<uint8_t> scratch(72 * 720);
  for (int y = 0; y <= 720; y += 90) {
    size_t consumed = 0;
    importers::UnpackBits(b.data() + 512, b.size() - 512, scratch.data(), size_t(y) * 72, 1, &consumed);
    rows.push_back(512 + consumed);
  }
  std::vector<Section> sections = {{"header", 0, 512}};
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    sections.push_back({"rows from " + std::to_string(i * 90), rows[i], rows[i + 1]});
  CutEverySection(out, "macpaint", seed, b, sections);
  Add(out, "macpaint: cut off the last byte", seed, Cut(b, b.size() - 1));
  Add(out, "macpaint: version 0xFFFFFFFF", seed, PutBE32(b, 0, 0xFFFFFFFFu));
  // The last row as one run of 128 bytes: the 56 past the picture are dropped.
  size_t consumed = 0;
  importers::UnpackBits(b.data() + 512, b.size() - 512, scratch.data(), 719 * 72, 1, &consumed);
  const size_t at = 512 + consumed;
  Bytes last = Cut(b, at);
  last.push_back(0x81);
  last.push_back(0xFF);
  Add(out, "macpaint: a run past the last row", seed, last, Expect::kContained, 719);
  const std::string binary = "tests/fixtures/legacy/macpaint_binary.mac";
  const Bytes m = ReadBytes(binary);
  Add(out, "macpaint: binary header with data fork past the end", binary, Cut(PutBE32(m, 83, 0x7FFFFFFF), 2000));
  Add(out, "macpaint: binary header, cut in the rows", binary, Cut(m, 128 + 512 + 100));
}

void SgiCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/legacy/sgi_rgb_rle.sgi";  // 37 x 23 x 3, RLE
  const Bytes b = ReadBytes(seed);
  const size_t tables = 23 * 3 * 4;
  std::vector<Section> sections = {{"header", 0, 512}, {"row starts", 512, 512 + tables},
                                   {"row lengths", 512 + tables, 512 + 2 * tables}};
  for (size_t row = 0; row < 23 * 3; row += 11) {
    const size_t start = BE32(b, 512 + 4 * row);
    sections.push_back({"packed row " + std::to_string(row), start, start + BE32(b, 512 + tables + 4 * row)});
  }
  CutEverySection(out, "sgi", seed, b, sections);
  Add(out, "sgi: cut off the last byte", seed, Cut(b, b.size() - 1));
  AddHuge(out, "sgi: 65535 x 65535", seed, PutBE16(PutBE16(b, 6, 65535), 8, 65535));
  Add(out, "sgi: 0 x 0", seed, PutBE16(PutBE16(b, 6, 0), 8, 0));
  AddHuge(out, "sgi: 65535 channels", seed, PutBE16(b, 10, 65535));
  Add(out, "sgi: four times the rows the tables hold", seed, PutBE16(b, 8, 92));
  Add(out, "sgi: a row starting past the end", seed, PutBE32(b, 512, 0xFFFFFF00u));
  Add(out, "sgi: a row longer than the file", seed, PutBE32(b, 512 + tables, 0xFFFFFF00u));
  const size_t first = BE32(b, 512);
  Add(out, "sgi: a 127-sample run in a 37-sample row", seed, Put(b, first, {0x7F}), Expect::kContained, 22);
  Add(out, "sgi: a 127-sample copy past its row's data", seed, Put(b, first, {0xFF}));

  const std::string verbatim = "tests/fixtures/legacy/sgi_grey_verbatim.bw";  // 37 x 23 x 1
  const Bytes v = ReadBytes(verbatim);
  std::vector<Section> rows = {{"header", 0, 512}};
  for (size_t row = 0; row < 23; row += 5)
    rows.push_back({"row " + std::to_string(row), 512 + 37 * row, 512 + 37 * (row + 1)});
  CutEverySection(out, "sgi verbatim", verbatim, v, rows);
  Add(out, "sgi verbatim: cut off the last byte", verbatim, Cut(v, v.size() - 1));
  Add(out, "sgi verbatim: 2 bytes a sample with 1-byte data", verbatim, Put(v, 3, {2}));
}

void PsdCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/legacy/psd_rgb_rle.psd";  // 37 x 23 x 3, RLE
  const Bytes b = ReadBytes(seed);
  size_t at = 26;
  std::vector<Section> sections = {{"header", 0, 26}};
  size_t lengthAt[3];
  for (const char* name : {"mode data", "resources", "layers"}) {
    const size_t length = BE32(b, at);
    lengthAt[sections.size() - 1] = at;
    sections.push_back({name, at, at + 4 + length});
    at += 4 + length;
  }
  const size_t counts = at + 2, data = counts + 23 * 3 * 2;
  sections.push_back({"compression", at, counts});
  sections.push_back({"row counts", counts, data});
  size_t row = data;
  for (size_t i = 0; i < 23 * 3; ++i) {
    if (i % 11 == 0) sections.push_back({"packed row " + std::to_string(i), row, row + BE16(b, counts + 2 * i)});
    row += BE16(b, counts + 2 * i);
  }
  CutEverySection(out, "psd", seed, b, sections);
  Add(out, "psd: cut off the last byte", seed, Cut(b, b.size() - 1));
  AddHuge(out, "psd: 65535 x 65535", seed, PutBE32(PutBE32(b, 14, 65535), 18, 65535));
  Add(out, "psd: 0 x 0", seed, PutBE32(PutBE32(b, 14, 0), 18, 0));
  AddHuge(out, "psd: 65535 channels", seed, PutBE16(b, 12, 65535));
  Add(out, "psd: four times the rows the counts hold", seed, PutBE32(b, 14, 92));
  Add(out, "psd: resources longer than the file", seed, PutBE32(b, lengthAt[1], 0xFFFFFFF0u));
  Add(out, "psd: layers longer than the file", seed, PutBE32(b, lengthAt[2], 0xFFFFFFF0u));
  Add(out, "psd: first row's count past the end", seed, PutBE16(b, counts, 0xFFFF));
  Add(out, "psd: first row's count short of the row", seed, PutBE16(b, counts, 1));
  Add(out, "psd: a 128-byte run in a 37-byte row", seed, Put(b, data, {0x81}), Expect::kContained, 0);

  const std::string indexed = "tests/fixtures/legacy/psd_indexed.psd";  // palette in the mode data
  const Bytes p = ReadBytes(indexed);
  Add(out, "psd indexed: palette shorter than 256 colours", indexed, PutBE32(p, 26, 700));
  CutEverySection(out, "psd indexed", indexed, p, {{"palette", 30, 30 + 768}});
  const std::string raw = "tests/fixtures/legacy/psd_rgb_raw.psd";
  const Bytes r = ReadBytes(raw);
  CutEverySection(out, "psd raw", raw, r, {{"pixels", r.size() - 37 * 23 * 3, r.size()}});
}

void QtifCases(std::vector<Case>* out) {
  const std::string seed = "tests/fixtures/legacy/qtif_raw24.qtif";  // free, idsc, idat atoms
  const Bytes b = ReadBytes(seed);
  std::map<std::string, size_t> atom;
  std::vector<Section> sections;
  for (size_t at = 0; at + 8 <= b.size(); at += BE32(b, at)) {
    const std::string type(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
    atom[type] = at;
    sections.push_back({type + " header", at, at + 8});
    sections.push_back({type + " body", at + 8, at + BE32(b, at)});
  }
  ASSERT_EQ(atom.count("idsc"), 1u);
  ASSERT_EQ(atom.count("idat"), 1u);
  CutEverySection(out, "qtif", seed, b, sections);
  Add(out, "qtif: cut off the last byte", seed, Cut(b, b.size() - 1));
  const size_t idsc = atom["idsc"], idat = atom["idat"], desc = idsc + 8;
  Add(out, "qtif: atom of size 0", seed, PutBE32(b, 0, 0));
  Add(out, "qtif: atom smaller than its header", seed, PutBE32(b, 0, 4));
  Add(out, "qtif: atom past the end", seed, PutBE32(b, idat, 0xFFFFFFF0u));
  Add(out, "qtif: 64-bit atom size past the end", seed,
                  Insert(PutBE32(b, idat, 1), idat + 8, {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  Add(out, "qtif: 64-bit atom size of 0", seed, Insert(PutBE32(b, idat, 1), idat + 8, {0, 0, 0, 0, 0, 0, 0, 0}));
  Add(out, "qtif: description's own size past its atom", seed, PutBE32(b, desc, 0xFFFF));
  Add(out, "qtif: description's own size too small", seed, PutBE32(b, desc, 8));
  AddHuge(out, "qtif: 65535 x 65535", seed, PutBE16(PutBE16(b, desc + 32, 65535), desc + 34, 65535));
  Add(out, "qtif: 0 x 0", seed, PutBE16(PutBE16(b, desc + 32, 0), desc + 34, 0));
  Add(out, "qtif: four times the rows the data holds", seed, PutBE16(b, desc + 34, 92));
  Add(out, "qtif: image data atom missing", seed, Cut(b, idat));

  const std::string png = "tests/fixtures/legacy/qtif_png.qtif";
  const Bytes p = ReadBytes(png);
  size_t pngData = 0;
  for (size_t at = 0; at + 8 <= p.size(); at += BE32(p, at))
    if (std::memcmp(&p[at + 4], "idat", 4) == 0) pngData = at;
  ASSERT_NE(pngData, 0u);
  CutEverySection(out, "qtif png", png, p, {{"payload", pngData + 8, p.size()}});
  Add(out, "qtif png: payload cut short inside its atom", png,
                  PutBE32(Cut(p, p.size() - 30), pngData, uint32_t(p.size() - 30 - pngData)));
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  BmpCases(&cases);
  GifCases(&cases);
  PngCases(&cases);
  JpegCases(&cases);
  TiffCases(&cases);
  WebpCases(&cases);
  PictCases(&cases);
  MacPaintCases(&cases);
  SgiCases(&cases);
  PsdCases(&cases);
  QtifCases(&cases);
  return cases;
}

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}

// The watch sees requests made through every path the decoders use.
TEST(HostileTest, WatchSeesEachRequest) {
  for (size_t size : {size_t(300) << 10, size_t(5) << 20}) {
    gBiggest = 0;
    gWatching = true;
    void* volatile p = std::malloc(size);
    std::free(p);
    EXPECT_GE(gBiggest.load(), size);
    gBiggest = 0;
    auto* volatile q = new uint8_t[size];
    delete[] q;
    void* volatile r = std::calloc(size / 16, 16);
    std::free(r);
    gWatching = false;
    EXPECT_GE(gBiggest.load(), size);
  }
}

TEST(HostileTest, SeedsLoadWhole) {
  // Every case below starts from one of these; each must load cleanly for its case to mean anything.
  for (const char* seed : {"tests/fixtures/hostile/seeds/seed.bmp", "tests/fixtures/hostile/seeds/seed8.bmp",
                           "tests/fixtures/pictures/rle8.bmp", "tests/fixtures/hostile/seeds/seed.gif",
                           "tests/fixtures/hostile/seeds/seed.png", "tests/fixtures/hostile/seeds/seed.jpg",
                           "tests/fixtures/hostile/seeds/seed.tif", "tests/fixtures/hostile/seeds/seed.webp",
                           "tests/fixtures/legacy/pict_indexed8_netpbm.pict",
                           "tests/fixtures/legacy/pict_direct32_im.pict",
                           "tests/fixtures/legacy/macpaint.mac", "tests/fixtures/legacy/macpaint_binary.mac",
                           "tests/fixtures/legacy/sgi_rgb_rle.sgi", "tests/fixtures/legacy/sgi_grey_verbatim.bw",
                           "tests/fixtures/legacy/psd_rgb_rle.psd", "tests/fixtures/legacy/psd_indexed.psd",
                           "tests/fixtures/legacy/psd_rgb_raw.psd", "tests/fixtures/legacy/qtif_raw24.qtif",
                           "tests/fixtures/legacy/qtif_png.qtif"}) {
    SCOPED_TRACE(seed);
    const Load load = LoadBytes(ReadBytes(seed), ExtensionOf(seed));
    EXPECT_EQ(load.open, noErr);
    EXPECT_TRUE(load.drawn);
    EXPECT_EQ(load.draw, noErr);
    EXPECT_LE(load.biggest, kRequestLimit);
  }
}

TEST(HostileTest, EachMutationIsRefusedOrContained) {
  std::map<std::string, Load> seeds;
  const std::vector<Case> cases = AllCases();
  ASSERT_FALSE(HasFatalFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Load load = LoadBytes(c.bytes, ExtensionOf(c.seed));
    EXPECT_LE(load.biggest, c.limit) << "a request of " << load.biggest << " bytes";
    if (load.open == noErr) {
      // Whatever opens has a size inside the 16-bit bounds and small enough to have been drawn.
      EXPECT_TRUE(load.drawn) << "opened as " << load.width << " x " << load.height;
    }
    switch (c.expect) {
      case Expect::kRefused:
        EXPECT_TRUE(load.Refused()) << "loaded as " << load.width << " x " << load.height;
        break;
      case Expect::kSameAsSeed:
      case Expect::kContained: {
        if (c.expect == Expect::kContained && load.Refused()) break;
        ASSERT_TRUE(load.drawn);
        if (c.expect == Expect::kSameAsSeed) {
          EXPECT_EQ(load.draw, noErr);
        }
        if (!seeds.count(c.seed)) seeds.emplace(c.seed, LoadBytes(ReadBytes(c.seed), ExtensionOf(c.seed)));
        const Load& whole = seeds.at(c.seed);
        ASSERT_EQ(load.width, whole.width);
        ASSERT_EQ(load.height, whole.height);
        int differing = 0;
        for (int y = 0; y < load.height; ++y) {
          if (y == c.row) continue;
          for (int x = 0; x < load.width; ++x) {
            const size_t i = size_t(y) * size_t(load.width) + size_t(x);
            if (load.pixels[i] != whole.pixels[i] && differing++ < 3)
              ADD_FAILURE() << "(" << x << ", " << y << ") is " << Hex(load.pixels[i]) << ", not "
                            << Hex(whole.pixels[i]);
          }
        }
        EXPECT_EQ(differing, 0);
        break;
      }
      case Expect::kColoursIn: {
        ASSERT_TRUE(load.drawn);
        EXPECT_EQ(load.draw, noErr);
        int strays = 0;
        for (uint32_t p : load.pixels) {
          if (std::find(c.colours.begin(), c.colours.end(), p) == c.colours.end() && strays++ < 3)
            ADD_FAILURE() << "a pixel of " << Hex(p);
        }
        EXPECT_EQ(strays, 0);
        break;
      }
    }
  }
}

// Inputs that once made a decoder fail under the fuzzers: each loads or is refused cleanly.
TEST(HostileTest, FuzzRegressionsLoadCleanly) {
  const std::string dir = testing_support::SourcePath("tests/fixtures/hostile/regressions");
  DIR* d = opendir(dir.c_str());
  if (!d) GTEST_SKIP() << "no regression inputs kept";
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::ifstream in(dir + "/" + name, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    // By content, and by the extension of the format whose target found it (fuzz_pict-...).
    std::vector<std::string> extensions = {".bin"};
    for (const auto& [target, extension] : std::map<std::string, std::string>{
             {"fuzz_bmp", ".bmp"}, {"fuzz_pict", ".pict"}, {"fuzz_macpaint", ".mac"}, {"fuzz_sgi", ".sgi"},
             {"fuzz_psd", ".psd"}, {"fuzz_qtif", ".qtif"}}) {
      if (name.rfind(target + "-", 0) == 0) extensions.push_back(extension);
    }
    for (const std::string& extension : extensions) {
      const Load load = LoadBytes(bytes, extension);
      EXPECT_LE(load.biggest, kRequestLimit) << extension;
      if (load.open == noErr) {
        EXPECT_TRUE(load.drawn) << extension << " opened as " << load.width << " x " << load.height;
      }
    }
  }
}

// ---- bombs: sizes the file declares far beyond what its data could hold

// Appends big-endian fields.
struct Writer {
  Bytes b;
  Writer& U8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
  Writer& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  Writer& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  Writer& Zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
  Writer& Text(const char* s) { while (*s) U8(uint8_t(*s++)); return *this; }
  Writer& Append(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

// An image description of the largest size for `codec`, as QuickTime containers hold them.
Bytes LargestDescription(const char* codec, uint32_t depth) {
  Writer w;
  w.U32(86).Text(codec).Zeros(24).U16(32767).U16(32767).U32(72 << 16).U32(72 << 16).U32(0).U16(1).Zeros(32);
  w.U16(depth).U16(0xFFFF);
  return w.b;
}

// A version 2 picture at offset 0 with a 32767 x 32767 frame and the given opcodes after its header.
Bytes LargestPicture(const Bytes& opcodes) {
  Writer w;
  w.U16(0).U16(0).U16(0).U16(32767).U16(32767).U16(0x0011).U16(0x02FF);
  w.U16(0x0C00).U16(0xFFFE).Zeros(22);
  w.Append(opcodes);
  if (w.b.size() & 1) w.U8(0);
  w.U16(0x00FF);
  return w.b;
}

// A compressed QuickTime opcode: identity matrix, no matte or mask, the description, the data.
Bytes QuickTimeOpcode(const Bytes& description, const Bytes& data) {
  Writer body;
  body.U16(0);
  for (int i = 0; i < 9; ++i) body.U32(i == 0 || i == 4 ? 0x10000 : i == 8 ? 0x40000000 : 0);
  body.U32(0).Zeros(8).U16(0).Zeros(8).U32(0).U32(0);
  body.Append(description).Append(data);
  Writer w;
  w.U16(0x8200).U32(uint32_t(body.b.size())).Append(body.b);
  return w.b;
}

Bytes QtifFile(const Bytes& description, const Bytes& data) {
  Writer w;
  w.U32(uint32_t(8 + description.size())).Text("idsc").Append(description);
  w.U32(uint32_t(8 + data.size())).Text("idat").Append(data);
  return w.b;
}

// 32767 x 32767, three 8-bit channels, RLE: the row counts are all there, the rows are not.
Bytes LargestPsd(size_t rowBytes) {
  Writer w;
  w.Text("8BPS").U16(1).Zeros(6).U16(3).U32(32767).U32(32767).U16(8).U16(3);
  w.U32(0).U32(0).U32(0).U16(1);
  for (size_t i = 0; i < size_t(32767) * 3; ++i) w.U16(uint32_t(rowBytes));
  w.Zeros(rowBytes * 100);
  return w.b;
}

// 32767 x 32767 x 3 RLE, its row tables pointing past the end of the file.
Bytes LargestSgi() {
  Writer w;
  w.U16(474).U8(1).U8(1).U16(3).U16(32767).U16(32767).U16(3).Zeros(500);
  const size_t rows = size_t(32767) * 3;
  for (size_t i = 0; i < rows; ++i) w.U32(0xFFFFFF00u);
  for (size_t i = 0; i < rows; ++i) w.U32(64);
  w.Zeros(1000);
  return w.b;
}

struct Bomb {
  std::string name;
  std::string extension;
  Bytes bytes;
  // Or, where the decoder caps what the header declares (a palette's count), loaded at a size
  // its data holds.
  bool refused = true;
};

std::vector<Bomb> Bombs() {
  const Bytes png = ReadBytes("tests/fixtures/hostile/seeds/seed.png");
  Writer packed;  // PackBitsRect of 8-bit rows, 16000 x 32767, a two-entry colour table, 100 rows
  packed.U16(0x0098).U16(0x8000 | 16000).U16(0).U16(0).U16(32767).U16(16000);
  packed.U16(0).U16(0).U32(0).U32(72 << 16).U32(72 << 16).U16(0).U16(8).U16(1).U16(8).U32(0).U32(0).U32(0);
  packed.U32(0).U16(0).U16(1).Zeros(16);
  packed.U16(0).U16(0).U16(32767).U16(16000).U16(0).U16(0).U16(32767).U16(32767).U16(0);
  for (int y = 0; y < 100; ++y) packed.U16(2).U8(0x81).U8(0);
  return {
      // The picture found refusing only after 4 GB: a raw image the size of its frame, 16 bytes of it.
      {"pict: compressed raw image of 32767 x 32767 in 16 bytes", ".pict",
       LargestPicture(QuickTimeOpcode(LargestDescription("raw ", 32), Bytes(16, 0x80)))},
      {"pict: compressed PNG image of 32767 x 32767 holding a 1 x 1 one's stream", ".pict",
       LargestPicture(QuickTimeOpcode(LargestDescription("png ", 24), Cut(png, 40)))},
      {"pict: packed raster of 16000 x 32767 holding 100 rows", ".pict", LargestPicture(packed.b)},
      {"qtif: raw image of 32767 x 32767 in 16 bytes", ".qtif",
       QtifFile(LargestDescription("raw ", 24), Bytes(16, 0x80))},
      {"qtif: PNG image of 32767 x 32767 holding no stream", ".qtif",
       QtifFile(LargestDescription("png ", 24), Bytes(64, 0))},
      {"psd: 32767 x 32767 with the row counts and 100 rows", ".psd", LargestPsd(2)},
      {"sgi: 32767 x 32767 whose rows lie past the end", ".sgi", LargestSgi()},
      {"bmp: 32767 x 32767 header with no pixels", ".bmp",
       PutLE32(PutLE32(Cut(ReadBytes("tests/fixtures/hostile/seeds/seed.bmp"), 54), 18, 32767), 22, 32767)},
  };
}

// Each is refused when it is opened, before anything is asked for on the scale of what it declares.
TEST(HostileTest, BombsAreRefusedAtOnce) {
  constexpr size_t kFewMegabytes = size_t(4) << 20;
  std::vector<Bomb> bombs = Bombs();
  // The small ones the fuzzers start from, too.
  const std::string dir = testing_support::SourcePath("tests/fixtures/hostile/bombs");
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] != '.')
      bombs.push_back({"bombs/" + name, ExtensionOf(name), ReadBytes("tests/fixtures/hostile/bombs/" + name),
                       name.find("palette") == std::string::npos});
  }
  closedir(d);
  ASSERT_GT(bombs.size(), Bombs().size());
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    const Load load = LoadBytes(bomb.bytes, bomb.extension);
    if (bomb.refused) {
      EXPECT_TRUE(load.Refused()) << "opened as " << load.width << " x " << load.height;
    } else if (load.open == noErr) {
      EXPECT_TRUE(load.drawn) << "opened as " << load.width << " x " << load.height;
    }
    EXPECT_LE(load.biggest, kFewMegabytes) << "a request of " << load.biggest << " bytes";
  }
}

// A file no decoder claims is refused after its first bytes, however large: a gibibyte of zeros
// (sparse, so the test costs no disk) named as a PNG and with no name a decoder knows.
TEST(HostileTest, AFileNoDecoderClaimsIsRefusedWithoutReadingIt) {
  const std::string dir = testing_support::TempDir();
  for (const char* name : {"/zeros.png", "/zeros.bin", "/zeros.pict"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    FSSpec file;
    ASSERT_EQ(files::MakeFSSpec(path, &file), noErr);
    ComponentInstance gi = nullptr;
    gBiggest = 0;
    gWatching = true;
    EXPECT_EQ(GetGraphicsImporterForFile(&file, &gi), cantFindHandler);
    gWatching = false;
    EXPECT_EQ(gi, nullptr);
    EXPECT_LE(gBiggest.load(), size_t(4) << 20);
    unlink(path.c_str());
  }
}

// A file cut shorter after it was opened, while it is drawn: the rows before the cut are drawn,
// the rest read as zeros, and the process goes on.
TEST(HostileTest, AFileCutShortWhileOpenIsDrawnAsFarAsItGoes) {
  constexpr int kSide = 512;
  Writer bmp;  // 24-bit, top-down, every pixel (0x10, 0x20, 0x30)
  bmp.Text("BM").Zeros(8).U8(54).Zeros(3);
  const uint32_t info[] = {40, kSide, uint32_t(-kSide)};
  for (uint32_t v : info) bmp.U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24);
  bmp.U8(1).U8(0).U8(24).U8(0).Zeros(24);
  for (int i = 0; i < kSide * kSide; ++i) bmp.U8(0x30).U8(0x20).U8(0x10);
  const std::string path = testing_support::TempDir() + "/shrinking.bmp";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bmp.b.data()), std::streamsize(bmp.b.size()));
  FSSpec file;
  ASSERT_EQ(files::MakeFSSpec(path, &file), noErr);
  ComponentInstance gi = nullptr;
  ASSERT_EQ(GetGraphicsImporterForFile(&file, &gi), noErr);
  // A quarter of the rows stay, to the page.
  ASSERT_EQ(truncate(path.c_str(), 54 + kSide * 3 * kSide / 4), 0);
  std::vector<uint8_t> buffer(size_t(kSide) * kSide * 4, 0x77);
  Rect r;
  SetRect(&r, 0, 0, kSide, kSide);
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, reinterpret_cast<Ptr>(buffer.data()), kSide * 4);
  ASSERT_NE(world, nullptr);
  GraphicsImportSetGWorld(gi, world, nullptr);
  GraphicsImportDraw(gi);
  EXPECT_EQ(quickdraw::ReadPixelARGB(world, 5, 0), 0xFF102030u);
  EXPECT_EQ(quickdraw::ReadPixelARGB(world, 5, kSide / 4 - 2), 0xFF102030u);
  EXPECT_EQ(quickdraw::ReadPixelARGB(world, 5, kSide - 1), 0xFF000000u);
  DisposeGWorld(world);
  CloseComponent(gi);
  unlink(path.c_str());
}

// The libraries read the file as they decode: one cut shorter after it was opened ends as the same
// bytes would in a file that was that short from the start (the rows before the cut, reported as
// damage), never as a fault or a picture drawn whole.
TEST(HostileTest, ALibraryFileCutShortWhileOpenEndsAsAShortFile) {
  const char* const kFiles[] = {
      "jpeg_cjpeg.jpg",   "jpeg_cjpeg_progressive.jpg", "png_im.png",           "png_netpbm_interlaced.png",
      "gif_im.gif",       "tiff_strips.tif",            "tiff_tiles_lzw.tif",   "webp_cwebp_lossy.webp",
      "webp_cwebp_lossless.webp"};
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const Bytes whole = ReadBytes(std::string("tests/fixtures/corpus/") + name);
    ASSERT_GT(whole.size(), 64u);
    const size_t cut = whole.size() * 3 / 4;
    const std::string path = testing_support::TempDir() + "/cut" + ExtensionOf(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    FSSpec file;
    ASSERT_EQ(files::MakeFSSpec(path, &file), noErr);
    ComponentInstance gi = nullptr;
    ASSERT_EQ(GetGraphicsImporterForFile(&file, &gi), noErr);
    Rect bounds;
    GraphicsImportGetNaturalBounds(gi, &bounds);
    ASSERT_EQ(truncate(path.c_str(), off_t(cut)), 0);
    const long rowBytes = quickdraw::MinRowBytes(k32ARGBPixelFormat, bounds.right);
    std::vector<uint8_t> buffer(size_t(rowBytes) * size_t(bounds.bottom), 0);
    GWorldPtr world = nullptr;
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer.data(), rowBytes);
    ASSERT_NE(world, nullptr);
    GraphicsImportSetGWorld(gi, world, nullptr);
    EXPECT_EQ(GraphicsImportDraw(gi), codecBadDataErr);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < bounds.bottom; ++y)
      for (int x = 0; x < bounds.right; ++x) pixels.push_back(quickdraw::ReadPixelARGB(world, x, y));
    DisposeGWorld(world);
    CloseComponent(gi);
    unlink(path.c_str());
    // A file short from the start, where its header is still whole, draws the same.
    const Load shorter = LoadBytes(Bytes(whole.begin(), whole.begin() + long(cut)), ExtensionOf(name));
    if (shorter.drawn) {
      EXPECT_EQ(shorter.draw, codecBadDataErr);
      EXPECT_TRUE(shorter.pixels == pixels) << "drawn otherwise than the same bytes in a short file";
    }
  }
}

// More importers open at once than the mapped files the bus-error handler watches: the others
// read their files into memory instead, and every one draws its picture.
TEST(HostileTest, ManyFilesOpenAtOnceEachDraw) {
  const std::string path = testing_support::SourcePath("tests/fixtures/hostile/seeds/seed.png");
  FSSpec file;
  ASSERT_EQ(files::MakeFSSpec(path, &file), noErr);
  std::vector<ComponentInstance> open(100, nullptr);
  for (ComponentInstance& gi : open) ASSERT_EQ(GetGraphicsImporterForFile(&file, &gi), noErr);
  const Load whole = LoadBytes(ReadBytes("tests/fixtures/hostile/seeds/seed.png"), ".png");
  ASSERT_EQ(whole.draw, noErr);
  for (size_t i : {size_t(0), open.size() - 1}) {
    SCOPED_TRACE(i);
    const long rowBytes = quickdraw::MinRowBytes(k32ARGBPixelFormat, whole.width);
    std::vector<uint8_t> buffer(size_t(rowBytes) * size_t(whole.height), 0);
    Rect r;
    SetRect(&r, 0, 0, short(whole.width), short(whole.height));
    GWorldPtr world = nullptr;
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, buffer.data(), rowBytes);
    ASSERT_NE(world, nullptr);
    GraphicsImportSetGWorld(open[i], world, nullptr);
    EXPECT_EQ(GraphicsImportDraw(open[i]), noErr);
    int differing = 0;
    for (int y = 0; y < whole.height; ++y)
      for (int x = 0; x < whole.width; ++x)
        differing += quickdraw::ReadPixelARGB(world, x, y) != whole.pixels[size_t(y) * size_t(whole.width) + size_t(x)];
    EXPECT_EQ(differing, 0);
    DisposeGWorld(world);
  }
  for (ComponentInstance gi : open) CloseComponent(gi);
}

}  // namespace
