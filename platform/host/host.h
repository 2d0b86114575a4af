// The seam between the toolbox and whatever shows its screen: present pixels, deliver input,
// wait with a deadline, read a clock. The SDL host and the headless host are interchangeable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;  // screen pixels, top-left origin
};

enum class InputKind {
  MouseDown,
  MouseUp,
  MouseMove,
  KeyDown,
  AutoKey,
  KeyUp,
  Wheel,   // `wheel` > 0 scrolls up
  Quit,    // the user asked the desktop to close the program (window close button, log-out)
  DropFile,  // a file dropped onto the host window: `path`
};

// Modifier bits, with the toolbox's values.
enum : uint16_t {
  kModCmd = 0x0100,
  kModShift = 0x0200,
  kModOption = 0x0800,
  kModControl = 0x1000,
};

struct Input {
  InputKind kind = InputKind::MouseMove;
  int x = 0, y = 0;         // screen pixels, for every kind
  uint32_t character = 0;   // for key kinds: the character code (Mac Roman where it has one)
  uint16_t modifiers = 0;   // kMod* bits
  int wheel = 0;
  int clicks = 1;           // 2 for the second press of a double-click
  std::string path = {};    // for DropFile
};

// The character code of a Unicode code point, as inputs carry it: Mac Roman where it has one,
// the code point itself otherwise.
uint32_t MacRomanOf(uint32_t codePoint);

class Host {
 public:
  virtual ~Host() = default;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // The screen's pixels (native 0xAARRGGBB words, `stride` bytes a row) changed inside `changed`.
  virtual void Present(const uint32_t* pixels, int stride, Area changed) = 0;
  // Where the host shows pixels straight from a buffer of its own in the screen's layout (native
  // 0xAARRGGBB words, at least the screen's size), that buffer and its row length in bytes: the
  // Window Manager then composes into it, and its Present calls pass it and need no copy. NULL
  // (the default) where the host copies from the toolbox's screen. `*generation` changes whenever
  // the buffer is replaced or loses what it held; the Window Manager then composes it whole.
  virtual uint32_t* Framebuffer(int* /*strideBytes*/, uint64_t* /*generation*/) { return nullptr; }
  // The next input, if one is pending; never blocks.
  virtual bool NextInput(Input* input) = 0;
  // Returns at `deadlineNs` on the host clock, or earlier once input is pending.
  virtual void WaitUntil(int64_t deadlineNs) = 0;
  // Monotonic clock, nanoseconds.
  virtual int64_t NowNs() = 0;
  // False while nobody can see the screen (the desktop window minimised or unmapped): the Window
  // Manager then leaves the windows' pixels in their stores, and composes what they drew once the
  // host calls ScreenChanged() on showing again.
  virtual bool Showing() const { return true; }
  // The process is about to end with `status`.
  virtual void Shutdown(int /*status*/) {}
  // A host with a file picker of its own (the browser's, for files from the user's computer):
  // the chooser offers it as a place, and the file picked arrives as a DropFile input.
  virtual bool CanPickFile() const { return false; }
  virtual void PickFile() {}
  // Whether a file dropped on the window would be taken now (only while a chooser is up): a host
  // that can refuses drops at the drag otherwise, so that the desktop shows no copy cursor.
  virtual void AcceptDrops(bool /*accept*/) {}
  // The pointer shows the program busy (a picture loading) until told otherwise.
  virtual void ShowBusy(bool /*busy*/) {}
};

// The host in use. The first call makes the executable's default host (CreateDefaultHost, defined
// once per executable: SDL for the desktop program, the script runner for rotalune-headless).
Host* Current();
// Replaces the host (tests); the toolbox does not own it.
void SetCurrent(Host* h);
Host* CreateDefaultHost();

// Hosts whose screen can change size, or be hidden and shown, call ScreenChanged() when it has,
// at a point where the toolbox may draw (between inputs, never inside Present); the Window
// Manager follows it.
typedef void (*ScreenChangeProc)();
void SetScreenChangeProc(ScreenChangeProc proc);
void ScreenChanged();

// A host whose Framebuffer() gave a buffer calls ScreenReleasing() just before it replaces or
// frees that buffer, at such a point too: the Window Manager takes back what windows drew straight
// on it, while it still holds that.
void SetScreenReleaseProc(ScreenChangeProc proc);
void ScreenReleasing();

// A descriptor that turns readable when the toolbox has input for the program from outside the
// host (a quit signal): a host that sleeps in its own wait watches it beside its own. The Event
// Manager sets it; -1 until then.
void SetWakeFd(int fd);
int WakeFd();

// A file the user handed the program from outside (the command line): the host offers it, and
// the next chooser takes it (once) as its answer without coming up.
void OfferFile(const std::string& path);
std::string TakeOfferedFile();

// A line for whoever watches the program (the headless runner prints them: "chooser",
// "alert 200"). Does nothing unless a watcher is set.
void Trace(const char* line);
typedef void (*TraceProc)(const char* line);
void SetTraceProc(TraceProc proc);

// The process's arguments, program name first, read from /proc/self/cmdline: the default hosts are
// made from inside the toolbox, long after main() had argc and argv.
std::vector<std::string> CommandLineArguments();

}  // namespace host
