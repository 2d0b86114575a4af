// The time from a quit signal to the process's end while the program loads a 12000 × 12000
// picture: a baseline JPEG, a progressive one (all its scans are read before the first row), a
// PNG and an uncompressed TIFF. Each try is a forked child that starts up as the program does and
// loads the picture through drawGraphic on its first tick; the signal comes at a moment drawn
// uniformly over the load's length (measured once first), and the child then ends through its
// own event loop. Goal: at most 0.1 s for every try. QUIT_TRIES=1 prints each try.
//
// Each try also reports the toolbox's own part, from the signal until GraphicsImportDraw returns
// (its progress procedure hears the close), apart from what the program does after it: keying the
// whole picture (pages the cancelled decoder never wrote included), its first frame, its exit.
// That child's progress procedure only notes the close, so no progress window is drawn.
//
// The baseline, timed in turns with the loads, is the same child quitting from its event loop
// once the same picture has loaded: the same process, picture in memory and exit, with no load
// to stop, so it is the least a quit can cost and what the load adds shows against it.
//
// BM_QuitFloor measures what no toolbox can take off a quit during a load: a bare child maps a
// 12000 x 12000 buffer of huge pages as the Memory Manager does and stops; once continued, it
// writes the buffer once with memset (less than the program's keying pass, which reads each word
// too) and exits.
// Its buffer is either fresh (the quit came before any page of it was faulted in: the kernel has
// all 576 MB to zero on the way) or already written whole (a quit late in the load).
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "bench/child_measure.h"
#include "graphic/graphic.h"
#include "platform/host/host.h"
#include "platform/navigation/navigation.h"
#include "shell/shell.h"
#include "tests/support/large_png.h"

namespace {

constexpr int kSide = 12000;
constexpr int kTries = 20;

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  return std::string(dir) + "/rotalune-quit-" + std::to_string(getpid()) + "-" + name;
}

// Smooth gradients with fine detail over them, as a photograph has: every block costs the
// decoder real work.
void PictureRow(int y, uint8_t* rgb) {
  for (int x = 0; x < kSide; ++x) {
    const unsigned n = unsigned(x * 7919 + y * 104729) * 2654435761u >> 27;
    rgb[x * 3] = uint8_t(x * 255 / kSide + n);
    rgb[x * 3 + 1] = uint8_t(y * 255 / kSide + n);
    rgb[x * 3 + 2] = uint8_t((x + y) * 127 / kSide + n);
  }
}

bool WriteJpeg(const std::string& path, bool progressive) {
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y) PictureRow(y, &rgb[size_t(y) * kSide * 3]);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
  const bool ok = tjCompress2(tj, rgb.data(), kSide, 0, kSide, TJPF_RGB, &out, &size, TJSAMP_420, 85, flags) == 0;
  tjDestroy(tj);
  FILE* f = ok ? std::fopen(path.c_str(), "wb") : nullptr;
  const bool written = f && std::fwrite(out, 1, size, f) == size;
  if (f) std::fclose(f);
  tjFree(out);
  return written;
}

bool WritePng(const std::string& path) {
  std::vector<uint8_t> row(size_t(kSide) * 3);
  PictureRow(kSide / 2, row.data());
  const std::vector<uint8_t> png = testing_support::MakeRepeatedRowPng(kSide, kSide, 2, {}, row);
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (f) std::fclose(f);
  return written;
}

bool WriteTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> row(size_t(kSide) * 3);
  bool ok = true;
  for (int y = 0; y < kSide && ok; ++y) {
    PictureRow(y, row.data());
    ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

std::string gPath;
navigation::ScriptedAnswer ChooseIt(std::string* path) {
  *path = gPath;
  return navigation::ScriptedAnswer::Chosen;
}

int gReport = -1;
void TellChooser(const char* line) {
  if (std::strcmp(line, "chooser") == 0 && write(gReport, "c", 1) != 1) _exit(3);
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The steady clock is the system's monotonic one, the same in parent and child.
int gReturnPipe = -1;
OSErr NoteDrawReturn(short message, Fixed, long) {
  if (message != codecProgressClose) return noErr;
  const int64_t now = NowNs();
  if (write(gReturnPipe, &now, sizeof now) != ssize_t(sizeof now)) _exit(3);
  return noErr;
}

// The child: start-up, the first tick's load through drawGraphic ('c' as the chooser answers,
// 'e' once it is over), then the program's own loop, which takes the quit.
[[noreturn]] void Child(int report, int returned) {
  gReport = report;
  gReturnPipe = returned;
  importers::SetDefaultProgressProc(NoteDrawReturn, 0);
  host::SetTraceProc(TellChooser);
  navigation::SetScriptedAnswerProc(ChooseIt);
  Initialize();
  MakeWindow();
  MakeMenu();
  CGContextRef c = bench::SmallWorldContext();
  if (!c) _exit(2);
  drawGraphic(c, 32, 0);
  if (write(report, "e", 1) != 1) _exit(3);
  EventLoop();
}

struct Try {
  double seconds = -1;  // the signal to the end
  double drawSeconds = -1;  // the signal to GraphicsImportDraw's return, when it came after
  double loadSeconds = -1;  // the chooser to the load's end, when it ended
  bool ok = false;
};

using Clock = std::chrono::steady_clock;

// One child: quits `delay` after its chooser answered; a negative delay waits for the load to end
// (and quits then: the baseline), infinity measures the load alone.
Try RunChild(double delay) {
  Try t;
  int fds[2], returned[2];
  if (pipe(fds) != 0) return t;
  if (pipe(returned) != 0) return t;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    close(returned[0]);
    Child(fds[1], returned[1]);
  }
  close(fds[1]);
  close(returned[1]);
  char c = 0;
  if (read(fds[0], &c, 1) != 1 || c != 'c') {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(returned[0]);
    return t;
  }
  const auto chosen = Clock::now();
  if (delay < 0) {
    if (read(fds[0], &c, 1) != 1) c = 0;
    t.loadSeconds = std::chrono::duration<double>(Clock::now() - chosen).count();
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  }
  const int64_t sentNs = NowNs();
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  t.seconds = double(NowNs() - sentNs) / 1e9;
  int64_t returnedNs = 0;
  if (read(returned[0], &returnedNs, sizeof returnedNs) == ssize_t(sizeof returnedNs) && returnedNs >= sentNs)
    t.drawSeconds = double(returnedNs - sentNs) / 1e9;
  close(fds[0]);
  close(returned[0]);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_QuitDuringLoad(benchmark::State& state) {
  static const char* const kNames[] = {"baseline JPEG", "progressive JPEG", "PNG", "uncompressed TIFF"};
  const int kind = int(state.range(0));
  gPath = TempPath(kind == 2 ? "picture.png" : kind == 3 ? "picture.tif" : "picture.jpg");
  const bool made = kind == 0 ? WriteJpeg(gPath, false) : kind == 1 ? WriteJpeg(gPath, true)
                    : kind == 2 ? WritePng(gPath) : WriteTiff(gPath);
  if (!made) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  // The load's own length, from a child left to finish it.
  const Try whole = RunChild(-1);
  if (!whole.ok || whole.loadSeconds <= 0) {
    state.SkipWithError("the picture did not load");
    unlink(gPath.c_str());
    return;
  }
  std::mt19937 random(12345 + unsigned(kind));
  std::uniform_real_distribution<double> moment(0, whole.loadSeconds);
  std::vector<double> during, idle, draw;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTries; ++i) {
      const Try t = RunChild(moment(random));
      const Try b = RunChild(-1);
      if (!t.ok || !b.ok) ++failed;
      during.push_back(t.seconds);
      if (t.drawSeconds >= 0) draw.push_back(t.drawSeconds);
      if (std::getenv("QUIT_TRIES")) std::fprintf(stderr, "try %d: quit %.3f draw %.3f idle %.3f\n", i, t.seconds, t.drawSeconds, b.seconds);
      idle.push_back(b.seconds);
    }
  }
  unlink(gPath.c_str());
  const double worst = *std::max_element(during.begin(), during.end());
  const long over = std::count_if(during.begin(), during.end(), [](double s) { return s > 0.1; });
  state.counters["load_s"] = whole.loadSeconds;
  state.counters["median_s"] = Percentile(during, 0.5);
  state.counters["worst_s"] = worst;
  state.counters["idle_median_s"] = Percentile(idle, 0.5);
  state.counters["over_0.1s"] = double(over);
  const double drawWorst = draw.empty() ? -1 : *std::max_element(draw.begin(), draw.end());
  state.counters["draw_return_median_s"] = draw.empty() ? -1 : Percentile(draw, 0.5);
  state.counters["draw_return_worst_s"] = drawWorst;
  state.counters["failed"] = failed;
  std::printf("%s (load %.2f s): quit to exit median %.3f s, worst %.3f s, %ld of %zu over 0.1 s; "
              "the draw returned after median %.3f s, worst %.3f s (%zu tries quit during the draw); "
              "from the idle loop median %.3f s, worst %.3f s%s\n",
              kNames[kind], whole.loadSeconds, Percentile(during, 0.5), worst, over, during.size(),
              draw.empty() ? -1.0 : Percentile(draw, 0.5), drawWorst, draw.size(), Percentile(idle, 0.5),
              *std::max_element(idle.begin(), idle.end()), failed ? " (some children did not end with status 0)" : "");
}
BENCHMARK(BM_QuitDuringLoad)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// One bare child: the time from its stop to its end.
double FloorChild(bool written) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const size_t bytes = size_t(kSide) * kSide * 4;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) _exit(2);
    madvise(p, bytes, MADV_HUGEPAGE);
    if (written) std::memset(p, 0, bytes);
    if (write(fds[1], "r", 1) != 1) _exit(3);
    // Stopped here; once continued, what is left is the pass over the buffer and the exit.
    raise(SIGSTOP);
    std::memset(p, 1, bytes);
    _exit(0);
  }
  close(fds[1]);
  char c = 0;
  const bool ready = read(fds[0], &c, 1) == 1;
  close(fds[0]);
  int status = 0;
  if (!ready || waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  const int64_t start = NowNs();
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  const double seconds = double(NowNs() - start) / 1e9;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_QuitFloor(benchmark::State& state) {
  const bool written = state.range(0) != 0;
  std::vector<double> fresh;
  for (auto _ : state) {
    for (int i = 0; i < kTries; ++i) {
      const double s = FloorChild(written);
      if (s < 0) {
        state.SkipWithError("the bare child failed");
        return;
      }
      fresh.push_back(s);
    }
  }
  const double worst = *std::max_element(fresh.begin(), fresh.end());
  state.counters["median_s"] = Percentile(fresh, 0.5);
  state.counters["worst_s"] = worst;
  std::printf("bare child, %s buffer: one pass over 576 MB and the exit, median %.3f s, worst %.3f s\n",
              written ? "a written" : "a fresh", Percentile(fresh, 0.5), worst);
}
BENCHMARK(BM_QuitFloor)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
