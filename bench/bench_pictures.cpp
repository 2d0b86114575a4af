// The picture's load, keying pass and memory, each against a plain baseline in the same run:
//   - loading a 6000 × 4000 JPEG through the program's OpenImage (chooser answered, file read,
//     decoded and keyed) against reading the same file and decoding it with tjDecompress2 into the
//     same kind of fresh buffer the program decodes into, timed in turns, in wall time and in the
//     process's CPU time, all threads (the program decodes on a worker) (goal: at most 1.15);
//   - the 32-bit keying pass over 24 megapixels against a memcpy of the same buffer, timed in
//     turns (goal: at most 1.2);
//   - the memory a held 24-megapixel picture takes above the program's baseline against its pixel
//     buffer, at the load's peak and once held (goal: at most 1.1). Measured in a forked child so
//     that nothing earlier in this process has warmed the heap: resident size before the load, the
//     child's high-water mark after it (it starts at the resident size at the fork), and the heap
//     in use (mallinfo2).
#include <malloc.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/frame_scene.h"
#include "bench/child_measure.h"
#include "graphic/graphic.h"
#include "graphic/keying.h"
#include "platform/navigation/navigation.h"
#include "shell/shell.h"

namespace {

using bench::StatusKilobytes;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr size_t kBufferBytes = kPixels * 4;

// 0xRRGGBB: smooth gradients with a little grain, as a photograph has, and pure-green patches.
uint32_t PhotoRGB(int x, int y, uint32_t* seed) {
  if ((x / 300 + y / 200) % 5 == 0) return 0x00FF00;
  *seed = *seed * 1664525u + 1013904223u;
  const int grain = int(*seed >> 28) - 8;
  auto channel = [&](double v) { return uint32_t(std::clamp(int(v) + grain, 0, 255)); };
  const double r = 255.0 * x / kWidth, g = 255.0 * y / kHeight;
  const double b = 128 + 90 * std::sin(x / 97.0) * std::cos(y / 61.0);
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Writes the JPEG file: 4:2:0 at quality 90, as cameras write them.
bool WriteJpeg(const std::string& path) {
  std::vector<uint8_t> rgb(kPixels * 3);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = PhotoRGB(x, y, &seed);
      uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok =
      tj && tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0 &&
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
  tjFree(jpeg);
  if (tj) tjDestroy(tj);
  return ok;
}

// The file, made once, in a child: the large blocks its making frees would otherwise change how
// this process's heap serves the loads measured later.
const std::string& JpegPath() {
  static const std::string path = [] {
    std::string p = "/tmp/rotalune-bench-" + std::to_string(getpid()) + "-photo.jpg";
    const pid_t child = fork();
    if (child == 0) _exit(WriteJpeg(p) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) p.clear();
    return p;
  }();
  return path;
}

navigation::ScriptedAnswer ChooseThePhoto(std::string* path) {
  *path = JpegPath();
  return navigation::ScriptedAnswer::Chosen;
}

void FreeWorld(GWorldPtr world) {
  Ptr pixels = GetPixBaseAddr(GetGWorldPixMap(world));
  DisposeGWorld(world);
  DisposePtr(pixels);
}

// --- memory -----------------------------------------------------------------------------------

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct MemoryFigures {
  double peakBytes = -1;  // high-water resident size above the baseline
  double heldRss = -1;    // resident size above the baseline with the picture held
  double heldHeap = -1;   // heap in use above the baseline with the picture held
};

// In the child: the program's hold, drawGraphic's load and wrap, through a context over a small
// world. The program loads on its first tick, after start-up has made the window and drawn the
// menu bar; their stores and the text stack they bring up (which a progress window also uses) are
// not the load's.
MemoryFigures MeasureHold() {
  MemoryFigures f;
  Initialize();
  MakeWindow();
  MakeMenu();
  CGContextRef c = bench::SmallWorldContext();
  if (!c) return f;
  navigation::SetScriptedAnswerProc(ChooseThePhoto);

  const long rssBefore = StatusKilobytes("VmRSS");
  const size_t heapBefore = HeapInUse();
  drawGraphic(c, 32, 0);
  const long rssHeld = StatusKilobytes("VmRSS"), rssPeak = StatusKilobytes("VmHWM");
  if (rssBefore < 0 || rssHeld < 0 || rssPeak < 0) return f;
  f.peakBytes = (double(rssPeak) - double(rssBefore)) * 1024;
  f.heldRss = (double(rssHeld) - double(rssBefore)) * 1024;
  f.heldHeap = double(HeapInUse()) - double(heapBefore);
  return f;
}

MemoryFigures gWorstMemory;

void BM_HeldPictureMemory(benchmark::State& state) {
  MemoryFigures f;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      MemoryFigures mine = MeasureHold();
      const ssize_t wrote = write(fds[1], &mine, sizeof mine);
      _exit(wrote == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = child > 0 ? read(fds[0], &f, sizeof f) : -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (got != ssize_t(sizeof f) || f.peakBytes < 0) {
      state.SkipWithError("the measuring child failed");
      return;
    }
  }
  const double buffer = double(kBufferBytes);
  state.counters["buffer_MB"] = buffer / 1e6;
  state.counters["peak_MB"] = f.peakBytes / 1e6;
  state.counters["peak_ratio"] = f.peakBytes / buffer;
  state.counters["held_rss_ratio"] = f.heldRss / buffer;
  state.counters["held_heap_ratio"] = f.heldHeap / buffer;
  if (f.peakBytes > gWorstMemory.peakBytes) gWorstMemory = f;
}
// First, before any load has grown this process's heap (the children are forked from it).
BENCHMARK(BM_HeldPictureMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- loading ----------------------------------------------------------------------------------

void BM_OpenImage(benchmark::State& state) {
  navigation::SetScriptedAnswerProc(ChooseThePhoto);
  for (auto _ : state) {
    GWorldPtr world = OpenImage();
    if (!world) {
      state.SkipWithError("the photo did not load");
      break;
    }
    FreeWorld(world);
  }
  navigation::SetScriptedAnswerProc(nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
// The process's CPU time, as the decode runs on a worker thread while the main thread waits.
BENCHMARK(BM_OpenImage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

// What a careful program does for the same pixels: read the file, decode it with TurboJPEG's one
// call into a fresh buffer of the kind the program's load decodes into (NewPtrClear: a zeroed,
// 2 MiB-aligned mapping the kernel backs with huge pages), so that neither side's time is the
// other's page faults. Returns false when the decode fails.
bool PlainTurboJpeg(tjhandle tj, size_t* fileBytes) {
  std::ifstream in(JpegPath(), std::ios::binary | std::ios::ate);
  std::vector<unsigned char> file(size_t(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
  auto* pixels = reinterpret_cast<unsigned char*>(NewPtrClear(Size(kBufferBytes)));
  const bool ok = pixels && tjDecompress2(tj, file.data(), static_cast<unsigned long>(file.size()), pixels, kWidth,
                                          0, kHeight, TJPF_ARGB, 0) == 0;
  benchmark::DoNotOptimize(pixels);
  DisposePtr(reinterpret_cast<Ptr>(pixels));
  *fileBytes = file.size();
  return ok;
}

void BM_PlainTurboJpeg(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  size_t fileBytes = 0;
  for (auto _ : state) {
    if (!PlainTurboJpeg(tj, &fileBytes)) {
      state.SkipWithError("tjDecompress2 failed");
      break;
    }
  }
  tjDestroy(tj);
  state.counters["file_MB"] = double(fileBytes) / 1e6;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PlainTurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

// The two loads in turns, one of each a turn, the order swapped every turn: the ratio printed at
// the end is this one's, in wall time and in process CPU time.
void BM_LoadsInTurn(benchmark::State& state) {
  navigation::SetScriptedAnswerProc(ChooseThePhoto);
  tjhandle tj = tjInitDecompress();
  bool failed = false;
  size_t fileBytes = 0;
  frame_scene::InTurns(
      state,
      [&failed] {
        GWorldPtr world = OpenImage();
        if (world) FreeWorld(world);
        failed = failed || !world;
      },
      [&] { failed = !PlainTurboJpeg(tj, &fileBytes) || failed; }, 0, 1);
  tjDestroy(tj);
  navigation::SetScriptedAnswerProc(nullptr);
  if (failed) state.SkipWithError("a load failed");
}
BENCHMARK(BM_LoadsInTurn)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime()->UseRealTime();

// --- keying -----------------------------------------------------------------------------------

// Two 24-megapixel buffers, touched once so no page is first faulted inside a measurement.
struct Buffers {
  std::vector<uint8_t> a = std::vector<uint8_t>(kBufferBytes), b = std::vector<uint8_t>(kBufferBytes);
  Buffers() {
    uint32_t seed = 7;
    for (size_t i = 0; i < kPixels; ++i) {
      const uint32_t rgb = PhotoRGB(int(i % kWidth), int(i / kWidth), &seed);
      uint8_t* p = &a[i * 4];
      p[0] = 0x80, p[1] = uint8_t(rgb >> 16), p[2] = uint8_t(rgb >> 8), p[3] = uint8_t(rgb);
    }
    std::memcpy(b.data(), a.data(), kBufferBytes);
  }
};

Buffers& TheBuffers() {
  static Buffers buffers;
  return buffers;
}

// Each pass leaves every pixel either 0 or opaque; the next does the same work on them.
void BM_KeyPixels32(benchmark::State& state) {
  Buffers& s = TheBuffers();
  for (auto _ : state) {
    keyPixels32(s.a.data(), kPixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferBytes));
}
BENCHMARK(BM_KeyPixels32)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  Buffers& s = TheBuffers();
  for (auto _ : state) {
    std::memcpy(s.b.data(), s.a.data(), kBufferBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The two in turns, the ratio printed at the end. glibc's memcpy is the fastest pass that reads
// and writes every byte of the picture, as keying must: it moves the same 96 MB in and out, with
// the buffers faulted in beforehand on both sides.
void BM_KeyingInTurn(benchmark::State& state) {
  Buffers& s = TheBuffers();
  frame_scene::InTurns(
      state,
      [&s] {
        keyPixels32(s.a.data(), kPixels);
        benchmark::ClobberMemory();
      },
      [&s] {
        std::memcpy(s.b.data(), s.a.data(), kBufferBytes);
        benchmark::ClobberMemory();
      },
      1, 2);
}
BENCHMARK(BM_KeyingInTurn)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (JpegPath().empty()) {
    std::fprintf(stderr, "bench_pictures: cannot make the JPEG file\n");
    return 1;
  }
  frame_scene::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (double r = reporter.CounterValue("BM_LoadsInTurn", "ratio"); r > 0)
    std::printf("load ratio OpenImage/tjDecompress2: %.3f wall, %.3f process CPU (goal: at most 1.15)\n", r,
                reporter.CounterValue("BM_LoadsInTurn", "cpu_ratio"));
  if (double r = reporter.CounterValue("BM_KeyingInTurn", "ratio"); r > 0)
    std::printf("keying ratio keyPixels32/memcpy: %.3f wall, %.3f process CPU (goal: at most 1.2)\n", r,
                reporter.CounterValue("BM_KeyingInTurn", "cpu_ratio"));
  if (gWorstMemory.peakBytes >= 0) {
    std::printf("memory ratio above baseline / pixel buffer: peak %.3f, held %.3f resident, %.3f heap (goal: at most 1.1)\n",
                gWorstMemory.peakBytes / double(kBufferBytes), gWorstMemory.heldRss / double(kBufferBytes),
                gWorstMemory.heldHeap / double(kBufferBytes));
  }
  std::remove(JpegPath().c_str());
  benchmark::Shutdown();
  return 0;
}
