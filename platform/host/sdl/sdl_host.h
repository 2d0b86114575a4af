// The desktop host: one SDL window showing the toolbox's screen. Its parts live apart: making the
// window and ending it (sdl_host.cpp), sizing, placing and showing the window (sdl_window.cpp),
// input from SDL's events (sdl_input.cpp), and the wait (sdl_wait.cpp).
//
// The screen goes to a shared memory segment of the host's own on a local X11 display
// (sdl_shm.h), sent without a round trip to the display each frame, and to SDL's window surface
// elsewhere; only the areas the Window Manager reports changed are sent: it compares what it composes with what the screen held, so
// they are the pixels that differ. Where the surface is the screen's size and layout (no
// enlargement), the Window Manager composes straight into it and nothing is copied; otherwise
// the changed areas are copied in. At 50 frames a second that is the cheapest path in CPU, far
// cheaper than a renderer that redraws the whole window each time.
//
// The window can be resized; the toolbox's screen is its size (at least kMinWidth × kMinHeight)
// divided by the whole enlargement chosen for the display at launch. A window too small for the
// program's window (kNeedWidth × kNeedHeight) shows a screen of that size shrunk to fit it whole,
// the pointer mapped back, and 1:1 again once there is room. While it is minimised or
// unmapped nothing is copied or sent: the toolbox goes on drawing into its screen, and the window
// is painted from that when it shows again.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/sdl/sdl_shm.h"

namespace sdlhost {

// The screen the window opens with, where the display has room for it; the smallest it takes.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
// The screen the program's window needs whole (the menu bar, its 800 × 600 content, its title
// bar and a margin): a window smaller than this shows that screen shrunk to fit, not cut.
constexpr int kNeedWidth = 820;
constexpr int kNeedHeight = 660;

int64_t MonotonicNs();
int64_t ThreadCpuNs();

class SdlHost : public host::Host {
 public:
  bool Open();

  int ScreenWidth() const override { return screenWidth_; }
  int ScreenHeight() const override { return screenHeight_; }
  void Present(const uint32_t* pixels, int stride, host::Area changed) override;
  uint32_t* Framebuffer(int* strideBytes, uint64_t* generation) override;
  bool NextInput(host::Input* input) override;
  void WaitUntil(int64_t deadlineNs) override;
  int64_t NowNs() override { return MonotonicNs(); }
  bool Showing() const override { return shown_ && !covered_ && !gone_; }
  void Shutdown(int status) override;
  void AcceptDrops(bool accept) override;
  void ShowBusy(bool busy) override;

 private:
  void Pump();
  void TakeQueued();  // what SDL has queued, without reading the display
  bool Show();
  void Translate(const SDL_Event& ev);
  void FlushPendingKey();
  void Push(const host::Input& input);
  bool ChooseDisplay();
  void FitToDisplay(bool onlyIfTooLarge);
  void KeepOnDisplay();
  void Refit();
  SDL_Rect Copy(const uint32_t* pixels, int stride, host::Area area);
  void Settle();  // before the surface is written: the display has done reading it
  bool Send(const SDL_Rect* rects, int count);  // false where the surface went stale
  bool SendWhole();
  void Reveal();
  void Gone();
  bool WakePending() const;
  static bool Readable(int fd);
  bool DisplayHasInput();  // X11: whether a pump could find anything
  bool OnlyAcknowledged();
  void PointToScreen(int wx, int wy, int* sx, int* sy) const;
  host::Input MouseInput(host::InputKind kind, int wx, int wy) const;

  SDL_Window* window_ = nullptr;
  SDL_Cursor* busyCursor_ = nullptr;  // made the first time it is shown
  bool busy_ = false;
  SDL_Surface* surface_ = nullptr;  // SDL's window surface, or the presenter's
  ShmPresenter* shm_ = nullptr;      // NULL where SDL's window surface is used
  // The X11 connection, waited on directly; -1 to wait through SDL. Xlib may queue events whenever
  // it reads a reply, and those never show on the connection: a wait goes only after a pump.
  int displayFd_ = -1;
  bool readSincePump_ = true;
  bool sentAndRead_ = false;  // this look for input followed a send that read the connection empty
  int factor_ = 1;  // the enlargement for the display, whole pixels
  int scale_ = 1;   // screen pixels to surface pixels: the enlargement times the display's density
  double shrink_ = 1;  // below 1 where the window is too small for the screen it needs
  int screenWidth_ = 0, screenHeight_ = 0;
  bool tellToolbox_ = false;  // the screen changed size or shows again: told after the pump
  bool shown_ = true;        // neither minimised nor unmapped
  bool covered_ = false;     // other windows cover it whole
  bool fitChecked_ = false;  // the first size was checked against the window manager's frame
  int placeChecks_ = 0;      // moves of the window looked at to keep its frame on the display
  bool gone_ = false;        // destroyed from outside: nothing more goes to it
  std::vector<SDL_Rect> rects_;  // written into the surface, not yet shown
  bool presented_ = false;
  std::deque<host::Input> inputs_;

  // A key that types text waits for its text event, which SDL queues right behind it.
  host::Input pendingKey_;
  bool keyPending_ = false;
  int pendingScancode_ = -1;
  uint32_t keyChars_[SDL_NUM_SCANCODES] = {};

  // The toolbox's screen, kept to repaint a window surface SDL remade, and how much of it was
  // presented (the whole of it but for the first parts of a new one).
  const uint32_t* lastPixels_ = nullptr;
  int lastStride_ = 0;
  host::Area lastExtent_;
  // The surface's pixels as last handed to the Window Manager to compose into, and a count that
  // moves on with every surface taken: a new one holds nothing the toolbox composed.
  const void* handedOut_ = nullptr;
  uint64_t generation_ = 0;

  // ROTALUNE_HOST_STATS=1: a line at exit on how many frames were shown, and the time presenting.
  bool stats_ = false;
  int64_t openedNs_ = 0;
  uint64_t presents_ = 0;
  int64_t presentNs_ = 0;  // CPU time in Present, not the waits for the display
  uint64_t steadyPresents_ = 0;  // since the last input
  int64_t steadyFirstNs_ = 0, steadyLastNs_ = 0;
};

}  // namespace sdlhost
