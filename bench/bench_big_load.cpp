// The largest picture a world holds, 32767 × 32767, loaded through the program's own drawGraphic
// (chooser answered, file read, decoded, keyed, first frame drawn), each run in a forked child so
// that the figures are the load's own:
//   - the peak resident memory above the child's baseline, and what stays resident once the
//     picture is held, against the picture's buffer, at 32 bits (an RGB PNG) and at 16 bits (a
//     palette PNG). The buffer is the least any load can cost, so it is the fair baseline. Goal:
//     peak at most buffer + 64 MB, held at most buffer + 16 MB.
//   - the time from a quit signal, sent once the progress window is up and the decoder well into
//     the picture, to the child's exit through its event loop as its parent sees it (goal: at
//     most 0.1 s).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_measure.h"
#include "graphic/graphic.h"
#include "platform/host/host.h"
#include "platform/navigation/navigation.h"
#include "platform/quartz/quartz.h"
#include "shell/shell.h"
#include "tests/support/large_png.h"

namespace {

using bench::StatusKilobytes;

constexpr uint32_t kSide = 32767;

// A PNG of kSide × kSide: RGB (32-bit world) or 8-bit palette (16-bit world), each row a few
// bands of colour, deflated run-length so that making it takes a moment.
std::string MakePng(bool palette) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/rotalune-bench-" +
                           (palette ? "palette" : "rgb") + "-" + std::to_string(getpid()) + ".png";
  std::vector<uint8_t> plte;
  if (palette)
    for (int i = 0; i < 256; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  const size_t channels = palette ? 1 : 3;
  std::vector<uint8_t> row(kSide * channels, 0);
  for (size_t x = 0; x < kSide; ++x)
    for (size_t c = 0; c < channels; ++c) row[x * channels + c] = uint8_t((x / 1024) * 8);
  const std::vector<uint8_t> out =
      testing_support::MakeRepeatedRowPng(kSide, kSide, uint8_t(palette ? 3 : 2), plte, row, Z_RLE);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), long(out.size()));
  return path;
}

std::string gPath;
navigation::ScriptedAnswer ChooseIt(std::string* path) {
  *path = gPath;
  return navigation::ScriptedAnswer::Chosen;
}

struct Figures {
  double peak = -1, held = -1;
  int loaded = 0;
};

// In the child: drawGraphic's load and first frame into a small world.
void DrawFirstFrame() {
  CGContextRef c = bench::SmallWorldContext();
  if (!c) _exit(2);
  navigation::SetScriptedAnswerProc(ChooseIt);
  drawGraphic(c, 32, 0);
}

Figures MeasureLoad() {
  Figures f;
  // The program loads its picture on its first tick, after start-up has made the window and
  // drawn the menu bar: their stores and the text stack they bring up are not the load's.
  Initialize();
  MakeWindow();
  MakeMenu();
  const long before = StatusKilobytes("VmRSS");
  DrawFirstFrame();
  const long held = StatusKilobytes("VmRSS"), peak = StatusKilobytes("VmHWM");
  f.peak = (double(peak) - double(before)) * 1024;
  f.held = (double(held) - double(before)) * 1024;
  f.loaded = 1;
  return f;
}

void BM_LargestPictureMemory(benchmark::State& state) {
  const bool sixteen = state.range(0) == 16;
  gPath = MakePng(sixteen);
  Figures f;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      Figures mine = MeasureLoad();
      _exit(write(fds[1], &mine, sizeof mine) == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &f, sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(sizeof f) || !f.loaded) {
      state.SkipWithError("the measuring child failed");
      break;
    }
  }
  unlink(gPath.c_str());
  const double buffer = double(kSide) * kSide * (sixteen ? 2 : 4);
  state.counters["buffer_MB"] = buffer / 1e6;
  state.counters["peak_above_buffer_MB"] = (f.peak - buffer) / 1e6;
  state.counters["held_above_buffer_MB"] = (f.held - buffer) / 1e6;
  std::printf("%d-bit: buffer %.0f MB, peak above it %.1f MB (goal: at most 64), held above it %.1f MB (goal: at most 16)\n",
              sixteen ? 16 : 32, buffer / 1e6, (f.peak - buffer) / 1e6, (f.held - buffer) / 1e6);
}
BENCHMARK(BM_LargestPictureMemory)->Arg(32)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

int gProgressPipe = -1;
void TellProgress(const char* line) {
  if (std::strncmp(line, "progress", 8) == 0 && write(gProgressPipe, "p", 1) != 1) _exit(3);
}

void BM_QuitDuringLargestLoad(benchmark::State& state) {
  gPath = MakePng(false);
  double worst = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      gProgressPipe = fds[1];
      host::SetTraceProc(TellProgress);
      Initialize();
      DrawFirstFrame();
      EventLoop();  // the quit, queued during the load, is taken here
    }
    close(fds[1]);
    char c = 0;
    if (read(fds[0], &c, 1) != 1) {
      state.SkipWithError("no progress window");
      waitpid(child, nullptr, 0);
      break;
    }
    // Well into the decoding, not at its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child did not quit through the program's handler");
      break;
    }
    if (seconds > worst) worst = seconds;
    state.SetIterationTime(seconds);
  }
  unlink(gPath.c_str());
  state.counters["quit_s"] = worst;
  std::printf("quit signal to exit during the load: %.3f s (goal: at most 0.1)\n", worst);
}
BENCHMARK(BM_QuitDuringLargestLoad)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
