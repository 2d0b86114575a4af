// Loads and previews on workers: a quit request of every kind during a long load ends the program
// through its own event loop, input during a load keeps its meaning, a preview running as the
// process ends is stopped first, and a decoder out of memory fails its load only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "animation/animation.h"
#include "platform/dialogs/progress.h"
#include "platform/host/headless/headless_host.h"
#include "platform/menus/menus.h"
#include "platform/navigation/preview.h"
#include "platform/test_hooks.h"
#include "shell/shell.h"
#include "tests/support/large_png.h"
#include "tests/support/support.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the replacements below pair new with free
#endif

// Operator new refuses every request made off the main thread while armed, as a decoder's buffer
// would be refused on a machine out of memory.
namespace {
std::atomic<bool> gRefuseOnWorkers{false};
const std::thread::id gMainThread = std::this_thread::get_id();
}  // namespace

void* operator new(size_t size) {
  if (gRefuseOnWorkers.load(std::memory_order_relaxed) && std::this_thread::get_id() != gMainThread)
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// A picture that takes long to decode, written once. The progress window comes up at the load's
// first rows (a quiet machine decodes it in less than its usual 0.2 s). Not under the shared
// temporary folder: the children here end through exit, whose handlers would remove that folder
// under the parent.
struct PictureFile {
  std::string path;
  pid_t owner = getpid();
  PictureFile() {
    char dir[] = "/tmp/rotalune-load-XXXXXX";
    if (!mkdtemp(dir)) return;
    path = std::string(dir) + "/wide.png";
    std::vector<uint8_t> row(size_t(32767) * 3);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i + 1) / 3);
    const std::vector<uint8_t> png = testing_support::MakeRepeatedRowPng(32767, 2400, 2, {}, row);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
  }
  ~PictureFile() {
    if (getpid() != owner || path.empty()) return;
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
};

const std::string& LargePicture() {
  static const PictureFile file;
  return file.path;
}

int gReport = -1;  // the child's end of the pipe its steps are written to
void Report(char step) {
  if (write(gReport, &step, 1) != 1) _exit(3);
}

// A headless host that runs `onIdle` whenever the program waits with nothing to read.
class TestHost : public host::HeadlessHost {
 public:
  std::function<void()> onIdle;

 protected:
  void Idle(int64_t deadlineNs) override {
    if (onIdle) onIdle();
    HeadlessHost::Idle(deadlineNs);
  }
};

TestHost* gHost = nullptr;
std::function<void()> gOnProgress;  // run once, as the load's progress window comes up
bool gTickReturned = false;          // a timer callback, the first frame's load with it, has returned

void OnTrace(const char* line) {
  if (std::strncmp(line, "progress Opening wide.png", 25) != 0 || !gOnProgress) return;
  Report('p');
  auto action = std::move(gOnProgress);
  gOnProgress = nullptr;
  action();
}

// What only the program's way out shows: its quit handler had set gQuitFlag ('f', else '-'), and
// the load had returned (its progress window gone: 'h'). The process then ends as ExitToShell
// ends it.
void OnExit(int status) {
  Report('x');
  Report(gQuitFlag ? 'f' : '-');
  Report(dialogs::ProgressShown().empty() ? 'h' : 'w');
  Report(status == 0 ? '0' : '!');
}

// Runs the program as main does, on a headless host, with the large picture offered to its first
// chooser; `setUp` runs first. Gives the steps the child reported and its exit status.
std::string RunProgram(const std::function<void()>& setUp, int* status) {
  LargePicture();
  int fds[2];
  if (pipe(fds) != 0) return "pipe";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "fork";
  if (child == 0) {
    close(fds[0]);
    gReport = fds[1];
    static TestHost testHost;
    gHost = &testHost;
    host::SetCurrent(gHost);
    host::SetTraceProc(OnTrace);
    testhooks::SetLoadProgressAfter(0);
    process::SetExitProc(OnExit);
    host::OfferFile(LargePicture());
    setUp();
    Initialize();
    MakeWindow();
    MakeMenu();
    InstallTimer();
    EventLoop();
  }
  close(fds[1]);
  std::string steps;
  char c;
  while (read(fds[0], &c, 1) == 1) steps += c;
  close(fds[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return steps;
}

host::Input Key(uint32_t character, uint16_t modifiers, host::InputKind kind = host::InputKind::KeyDown) {
  host::Input in;
  in.kind = kind;
  in.character = character;
  in.modifiers = modifiers;
  return in;
}

// A point in the front document window's close box, found as the Window Manager finds it.
Point CloseBoxPoint() {
  for (SInt16 v = 0; v < 120; ++v) {
    for (SInt16 h = 0; h < 900; ++h) {
      WindowRef w = nullptr;
      if (FindWindow(Point{v, h}, &w) == inGoAway) return Point{v, h};
    }
  }
  return Point{-1, -1};
}

// Each kind of quit request during the load: the load returns, the program's event loop takes
// the queued quit through its handler and ends with status 0 ("pxfh0"). The close box ends the
// program its own way, after the load too, without the handler ("px-h0").
TEST(LoadQuit, EveryQuitRequestDuringALoadEndsThroughTheProgramsLoop) {
  const struct {
    const char* what;
    std::function<void()> request;
    const char* steps;
  } cases[] = {
      {"SIGTERM", [] { kill(getpid(), SIGTERM); }, "pxfh0"},
      {"SIGHUP", [] { kill(getpid(), SIGHUP); }, "pxfh0"},
      {"the host window's close button", [] { gHost->Push(Key(0, 0, host::InputKind::Quit)); }, "pxfh0"},
      {"a quit Apple event", [] { events::PostQuitRequest(); }, "pxfh0"},
      {"Ctrl+Q", [] { gHost->Push(Key('q', host::kModCmd)); }, "pxfh0"},
      {"Super+Shift+Q", [] { gHost->Push(Key('Q', host::kModCmd | host::kModShift)); }, "pxfh0"},
      {"a press in the close box",
       [] {
         const Point p = CloseBoxPoint();
         host::Input down;
         down.kind = host::InputKind::MouseDown;
         down.x = p.h;
         down.y = p.v;
         gHost->Push(down);
         down.kind = host::InputKind::MouseUp;
         gHost->Push(down);
       },
       "px-h0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    const std::string steps = RunProgram([&c] { gOnProgress = c.request; }, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(steps, c.steps) << "p: progress up, x: ExitToShell, f: gQuitFlag set, h: the load returned";
  }
}

// Where no worker thread can be had (a browser page), the decode runs on the toolbox's thread and
// its rows give the wait its turns: the progress window still comes up, and a quit during the load
// still stops it and ends the program through its loop. Unheard, the load would run to its end
// with no progress window, and the idle host would quit the program afterwards ("xfh0").
TEST(LoadQuit, WithoutAWorkerTheLoadIsHeardBetweenItsRows) {
  int status = -1;
  const std::string steps = RunProgram(
      [] {
        events::SetNoWorkersForTesting(true);
        gOnProgress = [] { kill(getpid(), SIGTERM); };
        testhooks::SetAfterTickProc([](uint64_t) { gTickReturned = true; });
        gHost->onIdle = [] {
          if (gTickReturned) kill(getpid(), SIGTERM);
        };
      },
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(steps, "pxfh0") << "p: progress up, x: ExitToShell, f: gQuitFlag set, h: the load returned";
}

// F10 during a load is queued as the press on the first title it is: once the load is over, the
// program's MenuSelect opens the application menu from it ('m').
TEST(LoadQuit, F10DuringALoadOpensTheMenuAfterIt) {
  int status = -1;
  const std::string steps = RunProgram(
      [] {
        gOnProgress = [] {
          gHost->Push(Key(events::kF10Key, 0));
          gHost->Push(Key(events::kF10Key, 0, host::InputKind::KeyUp));
        };
        static bool looked = false;
        gHost->onIdle = [] {
          if (looked || !dialogs::ProgressShown().empty() || gOnProgress) return;
          looked = true;
          Report(menus::OpenMenu() == 128 ? 'm' : '-');
          kill(getpid(), SIGTERM);
        };
      },
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(steps, "pmxfh0");
}

// The chooser's preview worker decoding a large picture as the process ends, by ExitToShell, by
// and by exit (as a return from main): the worker is stopped and joined before the toolbox's tables go
// (the sanitizer builds see any touch after), and the process ends with its status.
TEST(PreviewAtExit, ARunningPreviewIsStoppedAndJoinedByEveryWayOut) {
  const struct {
    const char* what;
    void (*end)();
  } cases[] = {
      {"ExitToShell", [] { ExitToShell(); }},
      // What a return from main does.
      {"exit", [] { std::exit(0); }},
  };
  LargePicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      navigation::RequestPreview(navigation::PreviewSlot::Selection, 1, LargePicture(), 400, 300);
      // Long enough for the worker to be well into the decode; it passes either way.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      c.end();
      _exit(9);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
  }
}

// A decoder whose buffer is refused on the load's worker (the toolbox's thread waits) or on a
// thread of its own (as the preview decodes) fails that load; the process goes on.
TEST(LoadWorker, ADecoderOutOfMemoryFailsItsLoadOnly) {
  const std::string sgi = testing_support::SourcePath("tests/fixtures/legacy/sgi_rgb_rle.sgi");
  for (bool onMainThread : {true, false}) {
    SCOPED_TRACE(onMainThread ? "drawn on the toolbox's thread" : "drawn on a thread of its own");
    auto draw = [&sgi] {
      FSSpec file;
      ComponentInstance gi = nullptr;
      if (files::MakeFSSpec(sgi, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) return OSErr(1);
      Rect bounds;
      GraphicsImportGetNaturalBounds(gi, &bounds);
      std::vector<uint8_t> pixels(size_t(bounds.right) * bounds.bottom * 4);
      GWorldPtr world = nullptr;
      QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                         reinterpret_cast<Ptr>(pixels.data()), bounds.right * 4);
      GraphicsImportSetGWorld(gi, world, nullptr);
      gRefuseOnWorkers = true;
      const OSErr drawn = OSErr(GraphicsImportDraw(gi));
      gRefuseOnWorkers = false;
      DisposeGWorld(world);
      CloseComponent(gi);
      return drawn;
    };
    OSErr drawn = 0;
    if (onMainThread) {
      drawn = draw();
    } else {
      std::thread t([&] { drawn = draw(); });
      t.join();
    }
    EXPECT_EQ(drawn, codecBadDataErr);
  }
}

}  // namespace
