// Each format's load through the importer against its library's own command-line decoder, on the
// same file, and the load's memory:
//   - the time of a load (file opened, read, decoded into a fresh 32-bit world of the picture's
//     size, its buffer from NewPtr as the program's world has it) against the command-line decoder of the same library writing the picture to
//     /dev/null (djpeg, pngtopnm, tifftopnm, dwebp, giftopnm), timed in turns, in wall time and
//     in CPU time of all threads (ours: this process's; theirs: the child's). djpeg and dwebp are
//     the libraries' own tools at their default (fast) settings; the netpbm tools run over libpng,
//     libtiff and giflib and convert every sample to netpbm's own form, so the PNG and TIFF
//     figures flatter ours: they say we keep the library's pace, not that we beat it. Each reads
//     the same file from the same page cache; process start-up and output count against them, a
//     few milliseconds on loads of a tenth of a second or more. Goal: at most 1.2.
//   - the peak resident memory of a load above the world's buffer, in a forked child so that
//     nothing earlier in this process has warmed the heap (the child's high-water mark starts at
//     its resident size at the fork). The buffer is the least any load can cost. Goal: at most
//     64 MB.
//   - how soon a load stops once cancelled (a quit during it), part-way through its decoding.
// The files are made once, with the same command-line tools' encoders, from one 6000 x 4000
// picture of smooth colour with noise (a photograph's statistics, near enough), and a
// 4000 x 4000 lossless WebP of pure noise, the lossless decoder's worst case.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_measure.h"
#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/quickdraw.h"

namespace {

using bench::StatusKilobytes;

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/rotalune-decoders-" + name;
}

// Runs argv with standard output to `out` (or /dev/null); wall and CPU seconds of the child.
bool Run(const std::vector<std::string>& argv, const char* out, double* wall, double* cpu) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0) _exit(126);
    dup2(fd, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  if (wall) *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu)
    *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

void WritePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size()));
}

// Smooth colour with noise: bands of gradient, and a few levels of noise on top.
std::string SourcePpm() {
  const std::string path = TempPath("source.ppm");
  if (Exists(path)) return path;
  constexpr int w = 6000, h = 4000;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
      const int n = int(random() % 9) - 4;
      p[0] = uint8_t(std::clamp((x * 255) / w + n, 0, 255));
      p[1] = uint8_t(std::clamp((y * 255) / h + n, 0, 255));
      p[2] = uint8_t(std::clamp(((x + y) / 40) % 256 + n, 0, 255));
    }
  WritePpm(path, w, h, pixels);
  return path;
}

// Pure noise, for the lossless WebP.
std::string NoisePpm() {
  const std::string path = TempPath("noise.ppm");
  if (Exists(path)) return path;
  constexpr int side = 4000;
  std::vector<uint8_t> pixels(size_t(side) * side * 3);
  std::mt19937 random(11);
  for (uint8_t& v : pixels) v = uint8_t(random());
  WritePpm(path, side, side, pixels);
  return path;
}

// Six levels a channel: 216 colours, for the GIF.
std::string PalettePpm() {
  const std::string path = TempPath("palette.ppm");
  if (Exists(path)) return path;
  const std::string source = SourcePpm();
  std::ifstream in(source, std::ios::binary);
  std::string header;
  for (int lines = 0; lines < 3; ++lines) {
    std::string line;
    std::getline(in, line);
    header += line + "\n";
  }
  std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), {});
  for (uint8_t& v : pixels) v = uint8_t(v / 51 * 51);
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size()));
  return path;
}

struct Format {
  const char* name;
  const char* file;
  std::vector<std::string> (*encode)(const std::string& out);  // argv; its output is the file
  std::vector<std::string> decode;                             // argv without the file
};

const Format kFormats[] = {
    {"jpeg", "baseline.jpg", [](const std::string&) -> std::vector<std::string> { return {"cjpeg", "-quality", "90", SourcePpm()}; },
     {"djpeg", "-pnm"}},
    {"jpeg progressive", "progressive.jpg",
     [](const std::string&) -> std::vector<std::string> { return {"cjpeg", "-quality", "90", "-progressive", SourcePpm()}; },
     {"djpeg", "-pnm"}},
    {"png", "picture.png", [](const std::string&) -> std::vector<std::string> { return {"pnmtopng", SourcePpm()}; },
     {"pngtopnm"}},
    {"tiff", "plain.tif", [](const std::string&) -> std::vector<std::string> { return {"pnmtotiff", "-none", SourcePpm()}; },
     {"tifftopnm"}},
    {"tiff lzw", "lzw.tif", [](const std::string&) -> std::vector<std::string> { return {"pnmtotiff", "-lzw", SourcePpm()}; },
     {"tifftopnm"}},
    {"webp", "lossy.webp",
     [](const std::string& out) -> std::vector<std::string> { return {"cwebp", "-quiet", "-q", "80", SourcePpm(), "-o", out}; },
     {"dwebp", "-quiet", "-pam", "-o", "-"}},
    {"webp lossless", "lossless.webp",
     [](const std::string& out) -> std::vector<std::string> {
       return {"cwebp", "-quiet", "-lossless", "-z", "0", SourcePpm(), "-o", out};
     },
     {"dwebp", "-quiet", "-pam", "-o", "-"}},
    {"webp lossless noise 4000", "noise.webp",
     [](const std::string& out) -> std::vector<std::string> {
       return {"cwebp", "-quiet", "-lossless", "-z", "0", NoisePpm(), "-o", out};
     },
     {"dwebp", "-quiet", "-pam", "-o", "-"}},
    {"gif", "picture.gif", [](const std::string&) -> std::vector<std::string> { return {"ppmtogif", PalettePpm()}; },
     {"giftopnm"}},
};

// The file for a format, made once; empty when its encoder is missing or fails.
std::string Make(const Format& f) {
  const std::string path = TempPath(f.file);
  if (Exists(path)) return path;
  std::vector<std::string> argv = f.encode(path);
  const bool toFile = std::find(argv.begin(), argv.end(), path) != argv.end();
  if (!Run(argv, toFile ? nullptr : path.c_str(), nullptr, nullptr)) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

struct Loaded {
  bool ok = false;
  int width = 0, height = 0;
};

// The importer's load into a fresh world of the picture's size, as the program's own load does.
Loaded LoadWithImporter(const std::string& path) {
  Loaded l;
  FSSpec file;
  if (files::MakeFSSpec(path, &file) != noErr) return l;
  ComponentInstance gi = nullptr;
  if (GetGraphicsImporterForFile(&file, &gi) != noErr) return l;
  Rect bounds;
  GraphicsImportGetNaturalBounds(gi, &bounds);
  l.width = bounds.right;
  l.height = bounds.bottom;
  const long rowBytes = quickdraw::MinRowBytes(k32ARGBPixelFormat, l.width);
  // The buffer as the program's world gets it, from the Memory Manager.
  Ptr buffer = NewPtr(Size(rowBytes) * l.height);
  if (!buffer) {
    CloseComponent(gi);
    return l;
  }
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer, rowBytes);
  if (world) {
    GraphicsImportSetGWorld(gi, world, nullptr);
    l.ok = GraphicsImportDraw(gi) == noErr;
    DisposeGWorld(world);
  }
  DisposePtr(buffer);
  CloseComponent(gi);
  return l;
}

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The benchmark's file of its format, labelled; empty, and the benchmark skipped, when the
// format's encoder is missing or failed.
std::string MadeFor(benchmark::State& state, const Format& f) {
  state.SetLabel(f.name);
  std::string path = Make(f);
  if (path.empty()) state.SkipWithError("the encoder is missing or failed");
  return path;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_AgainstCommandLine(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const std::string path = MadeFor(state, f);
  if (path.empty()) return;
  std::vector<std::string> decode = f.decode;
  decode.push_back(path);
  std::vector<double> wallRatio, cpuRatio, oursWall, theirsWall;
  for (auto _ : state) {
    for (int turn = 0; turn < 5; ++turn) {
      double theirWall = 0, theirCpu = 0;
      if (!Run(decode, nullptr, &theirWall, &theirCpu)) {
        state.SkipWithError("the command-line decoder failed");
        return;
      }
      const double cpu0 = ProcessCpu();
      const auto start = std::chrono::steady_clock::now();
      const Loaded l = LoadWithImporter(path);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = ProcessCpu() - cpu0;
      if (!l.ok) {
        state.SkipWithError("the importer refused the file");
        return;
      }
      oursWall.push_back(wall);
      theirsWall.push_back(theirWall);
      wallRatio.push_back(wall / theirWall);
      cpuRatio.push_back(cpu / theirCpu);
    }
  }
  state.counters["ours_ms"] = Median(oursWall) * 1e3;
  state.counters["theirs_ms"] = Median(theirsWall) * 1e3;
  state.counters["wall_ratio"] = Median(wallRatio);
  state.counters["cpu_ratio"] = Median(cpuRatio);
  std::printf("%s: ours %.0f ms, %s %.0f ms; ratio %.2f wall, %.2f CPU (medians of %zu turns; goal: at most 1.2)\n",
              f.name, Median(oursWall) * 1e3, decode[0].c_str(), Median(theirsWall) * 1e3, Median(wallRatio),
              Median(cpuRatio), wallRatio.size());
}
BENCHMARK(BM_AgainstCommandLine)->DenseRange(0, int(std::size(kFormats)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakAboveBuffer(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const std::string path = MadeFor(state, f);
  if (path.empty()) return;
  struct Figures {
    double peak = 0, buffer = 0;
    int ok = 0;
  } figures;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      Figures mine;
      const long before = StatusKilobytes("VmRSS");
      const Loaded l = LoadWithImporter(path);
      mine.peak = double(StatusKilobytes("VmHWM") - before) * 1024;
      mine.buffer = double(l.width) * l.height * 4;
      mine.ok = l.ok;
      _exit(write(fds[1], &mine, sizeof mine) == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &figures, sizeof figures);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (got != ssize_t(sizeof figures) || !figures.ok) {
      state.SkipWithError("the measuring child failed");
      return;
    }
  }
  state.counters["buffer_MB"] = figures.buffer / 1e6;
  state.counters["peak_above_buffer_MB"] = (figures.peak - figures.buffer) / 1e6;
  std::printf("%s: buffer %.0f MB, peak above it %.1f MB (goal: at most 64)\n", f.name, figures.buffer / 1e6,
              (figures.peak - figures.buffer) / 1e6);
}
BENCHMARK(BM_PeakAboveBuffer)->DenseRange(0, int(std::size(kFormats)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The installed wait, as the Event Manager's is: the decode on a worker, cancelled once it has run
// for `gCancelAfter` (a quit at that moment); the time from the cancel to the worker's end is the
// latency of the decoder's cancellation points.
double gCancelAfter = 0, gLatency = -1;
void CancellingWait(void (*work)(void*), void (*)(void*), void* arg, std::atomic<bool>* cancel) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    work(arg);
    finished = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!finished && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < gCancelAfter)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto sent = std::chrono::steady_clock::now();
  const bool late = finished;
  *cancel = true;
  worker.join();
  gLatency = late ? -1 : std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

// Cancelled at a quarter, a half and three quarters of the load's own time; the worst of them.
// Goal: at most 0.1 s.
void BM_CancelLatency(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const std::string path = MadeFor(state, f);
  if (path.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  LoadWithImporter(path);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  importers::SetBusyWaitProc(CancellingWait);
  double worst = 0;
  int heard = 0;
  for (auto _ : state) {
    for (double share : {0.25, 0.5, 0.75}) {
      gCancelAfter = whole * share;
      gLatency = -1;
      LoadWithImporter(path);
      if (gLatency < 0) continue;  // the load ended first
      ++heard;
      worst = std::max(worst, gLatency);
    }
  }
  importers::SetBusyWaitProc(nullptr);
  state.counters["worst_cancel_ms"] = worst * 1e3;
  std::printf("%s: load %.0f ms; cancelled at 1/4, 1/2, 3/4 of it (%d heard), it stops within %.1f ms (goal: at most 100)\n",
              f.name, whole * 1e3, heard, worst * 1e3);
}
BENCHMARK(BM_CancelLatency)->DenseRange(0, int(std::size(kFormats)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
