// The largest pictures of the formats our own decoders read, 32767 × 32767 (a layered document's
// packed planes, an image file's shared run-length rows, a picture's packed bitmap, a BMP's
// run-length rows, an image file holding a PNG), and a 20000 × 20000 progressive JPEG, each
// measured in a forked child so that the figures are the load's own (the child's high-water mark
// starts at its resident size at the fork):
//   - the chooser's preview of it into a 256 × 256 box: peak resident memory above the child's
//     resting size (goal: at most 64 MB each). A preview's baseline is no memory at all: it shows
//     a few hundred pixels a side.
//   - the load into a world of its size: peak above the world's buffer, which is the least any
//     load can cost (goal: at most 64 MB each); skipped where the memory available is short.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_measure.h"
#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/memory/memory.h"
#include "platform/navigation/preview.h"
#include "platform/quickdraw/quickdraw.h"
#include "tests/support/large_png.h"

namespace {

using bench::StatusKilobytes;

constexpr uint32_t kSide = 32767;
using Bytes = std::vector<uint8_t>;

struct Out {
  Bytes b;
  Out& U8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
  Out& BE16(uint32_t v) { return U8(v >> 8).U8(v); }
  Out& BE32(uint32_t v) { return BE16(v >> 16).BE16(v); }
  Out& LE16(uint32_t v) { return U8(v).U8(v >> 8); }
  Out& LE32(uint32_t v) { return LE16(v).LE16(v >> 16); }
  Out& Zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
  Out& Text(const char* s) { while (*s) U8(uint8_t(*s++)); return *this; }
  Out& Append(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

// PackBits of `length` bytes of `value`: runs of 128.
Bytes PackedRun(size_t length, uint8_t value) {
  Bytes out;
  while (length > 0) {
    const size_t n = length < 128 ? length : 128;
    out.push_back(uint8_t(257 - n));
    out.push_back(value);
    length -= n;
  }
  return out;
}

Bytes Psd() {
  Out o;
  o.Text("8BPS").BE16(1).Zeros(6).BE16(3).BE32(kSide).BE32(kSide).BE16(8).BE16(3);
  o.BE32(0).BE32(0).BE32(0).BE16(1);
  std::vector<Bytes> rows = {PackedRun(kSide, 200), PackedRun(kSide, 40), PackedRun(kSide, 90)};
  for (int c = 0; c < 3; ++c)
    for (uint32_t y = 0; y < kSide; ++y) o.BE16(uint32_t(rows[size_t(c)].size()));
  for (int c = 0; c < 3; ++c)
    for (uint32_t y = 0; y < kSide; ++y) o.Append(rows[size_t(c)]);
  return o.b;
}

// Every row of each channel shares one run-length row: the format allows it.
Bytes Sgi() {
  Out o;
  o.BE16(474).U8(1).U8(1).BE16(3).BE16(kSide).BE16(kSide).BE16(3).Zeros(500);
  const size_t rows = size_t(kSide) * 3, data = 512 + rows * 8;
  Bytes row;
  for (uint32_t left = kSide; left > 0;) {
    const uint32_t n = left < 127 ? left : 127;
    row.push_back(uint8_t(n));
    row.push_back(0x80);
    left -= n;
  }
  row.push_back(0);
  for (size_t i = 0; i < rows; ++i) o.BE32(uint32_t(data));
  for (size_t i = 0; i < rows; ++i) o.BE32(uint32_t(row.size()));
  o.Append(row);
  return o.b;
}

// A version 2 picture whose one raster is a packed bitmap of the whole frame.
Bytes Pict() {
  Out o;
  o.Zeros(512).BE16(0).BE16(0).BE16(0).BE16(kSide).BE16(kSide).BE16(0x0011).BE16(0x02FF);
  o.BE16(0x0C00).BE16(0xFFFE).Zeros(22);
  const uint32_t rowBytes = (kSide + 15) / 16 * 2;
  o.BE16(0x0098).BE16(rowBytes).BE16(0).BE16(0).BE16(kSide).BE16(kSide);
  o.BE16(0).BE16(0).BE16(kSide).BE16(kSide).BE16(0).BE16(0).BE16(kSide).BE16(kSide).BE16(0);
  const Bytes row = PackedRun(rowBytes, 0x55);
  for (uint32_t y = 0; y < kSide; ++y) o.BE16(uint32_t(row.size())).Append(row);
  if (o.b.size() & 1) o.U8(0);
  o.BE16(0x00FF);
  return o.b;
}

// 8-bit run-length rows, top-down.
Bytes Bmp() {
  Out o;
  o.Text("BM").LE32(0).LE32(0).LE32(54 + 1024);
  o.LE32(40).LE32(kSide).LE32(uint32_t(-int32_t(kSide))).LE16(1).LE16(8).LE32(1).LE32(0).LE32(0).LE32(0).LE32(256).LE32(0);
  for (int i = 0; i < 256; ++i) o.U8(uint8_t(i)).U8(uint8_t(255 - i)).U8(uint8_t(i / 2)).U8(0);
  Bytes row;
  for (uint32_t left = kSide; left > 0;) {
    const uint32_t n = left < 255 ? left : 255;
    row.push_back(uint8_t(n));
    row.push_back(uint8_t(left));
    left -= n;
  }
  row.push_back(0);
  row.push_back(0);
  for (uint32_t y = 0; y < kSide; ++y) o.Append(row);
  o.U8(0).U8(1);
  return o.b;
}

Bytes Qtif() {
  std::vector<uint8_t> row(size_t(kSide) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i / 3000);
  const Bytes png = testing_support::MakeRepeatedRowPng(kSide, kSide, 2, {}, row, Z_RLE);
  Out desc;
  desc.BE32(86).Text("png ").Zeros(24).BE16(kSide).BE16(kSide).BE32(72 << 16).BE32(72 << 16).BE32(0).BE16(1).Zeros(32);
  desc.BE16(24).BE16(0xFFFF);
  Out o;
  o.BE32(uint32_t(8 + desc.b.size())).Text("idsc").Append(desc.b);
  o.BE32(uint32_t(8 + png.size())).Text("idat").Append(png);
  return o.b;
}

// A progressive JPEG's frame header made 20000 × 20000: its scans are a few blocks, and the
// library would still hold every coefficient of the whole picture.
Bytes ProgressiveJpeg() {
  std::ifstream in(std::string(ROTALUNE_SOURCE_DIR) + "/tests/fixtures/pictures/quad_progressive.jpg", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), {});
  for (size_t i = 0; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC2) {
      b[i + 5] = b[i + 7] = 20000 >> 8;
      b[i + 6] = b[i + 8] = 20000 & 0xFF;
      break;
    }
  }
  return b;
}

struct Picture {
  const char* name;
  const char* extension;
  Bytes (*make)();
};
const Picture kPictures[] = {{"psd", "psd", Psd},   {"sgi", "sgi", Sgi},    {"pict", "pict", Pict},
                             {"bmp", "bmp", Bmp},   {"qtif", "qtif", Qtif}, {"jpeg progressive 20000", "jpg", ProgressiveJpeg}};

std::string Write(const Picture& p) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/rotalune-largest-" + std::to_string(getpid()) + "." + p.extension;
  const Bytes b = p.make();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return path;
}

struct Figures {
  double peak = 0, buffer = 0;
  int ok = 0;
  char problem[96] = {};
};

template <typename Body>
Figures InChild(Body body) {
  Figures f;
  int fds[2];
  if (pipe(fds) != 0) return f;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    Figures mine;
    const long before = StatusKilobytes("VmRSS");
    body(&mine);
    mine.peak = double(StatusKilobytes("VmHWM") - before) * 1024;
    _exit(write(fds[1], &mine, sizeof mine) == ssize_t(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  if (read(fds[0], &f, sizeof f) != ssize_t(sizeof f)) f.ok = 0;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return f;
}

void BM_PreviewPeak(benchmark::State& state) {
  const Picture& p = kPictures[state.range(0)];
  state.SetLabel(p.name);
  const std::string path = Write(p);
  Figures f;
  for (auto _ : state) {
    f = InChild([&](Figures* mine) {
      const navigation::Preview preview = navigation::MakePreview(path, 256, 256);
      mine->ok = preview.pictureWidth > 0;
      std::snprintf(mine->problem, sizeof mine->problem, "%s", preview.drawn ? "drawn" : preview.problem.c_str());
    });
  }
  unlink(path.c_str());
  if (!f.ok) {
    state.SkipWithError("no preview");
    return;
  }
  state.counters["peak_MB"] = f.peak / 1e6;
  std::printf("%s preview: peak %.1f MB above resting (goal: at most 64): %s\n", p.name, f.peak / 1e6, f.problem);
}
BENCHMARK(BM_PreviewPeak)->DenseRange(0, int(std::size(kPictures)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadPeakAboveBuffer(benchmark::State& state) {
  const Picture& p = kPictures[state.range(0)];
  state.SetLabel(p.name);
  const std::string path = Write(p);
  Figures f;
  for (auto _ : state) {
    f = InChild([&](Figures* mine) {
      FSSpec file;
      ComponentInstance gi = nullptr;
      if (files::MakeFSSpec(path, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) return;
      Rect bounds;
      GraphicsImportGetNaturalBounds(gi, &bounds);
      const long rowBytes = quickdraw::MinRowBytes(k32ARGBPixelFormat, bounds.right);
      mine->buffer = double(rowBytes) * bounds.bottom;
      Ptr buffer = NewPtr(Size(rowBytes) * bounds.bottom);
      GWorldPtr world = nullptr;
      if (buffer) QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer, rowBytes);
      if (world) {
        GraphicsImportSetGWorld(gi, world, nullptr);
        mine->ok = GraphicsImportDraw(gi) == noErr;
        DisposeGWorld(world);
      }
      DisposePtr(buffer);
      CloseComponent(gi);
    });
  }
  unlink(path.c_str());
  if (!f.ok) {
    state.SkipWithError("not loaded (the memory available may be short)");
    return;
  }
  state.counters["buffer_MB"] = f.buffer / 1e6;
  state.counters["peak_above_buffer_MB"] = (f.peak - f.buffer) / 1e6;
  std::printf("%s load: buffer %.0f MB, peak above it %.1f MB (goal: at most 64)\n", p.name, f.buffer / 1e6,
              (f.peak - f.buffer) / 1e6);
}
// The progressive JPEG holds no scans worth loading.
BENCHMARK(BM_LoadPeakAboveBuffer)->DenseRange(0, int(std::size(kPictures)) - 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
