// The desktop host: one SDL window showing the toolbox's screen.
//
// The screen goes to the window's own surface (XShm on X11), and only the areas the Window
// Manager reports changed are copied and sent: it compares what it composes with what the screen
// held, so they are the pixels that differ. At 50 frames a second that is the cheapest path in
// CPU, far cheaper than a renderer that redraws the whole window each time.
//
// Waiting: on X11 the host sleeps in poll() on the display connection and the signal pipe
// together, so a SIGTERM wakes it at once. SDL's own wait cannot watch the pipe, and reads the
// connection several times over before and after it sleeps: each read is a system call, and a
// frame used to make some thirty. Elsewhere (Wayland) SDL_WaitEventTimeout sleeps in slices of at
// most kSignalSliceMs with a look at the pipe between them.
//
// The window can be resized; the toolbox's screen is its size (at least kMinWidth × kMinHeight)
// divided by the whole enlargement chosen for the display at launch. While it is minimised or
// unmapped nothing is copied or sent: the toolbox goes on drawing into its screen, and the window
// is painted from that when it shows again.
#include <SDL.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_blit.h"
#include "platform/host/sdl/sdl_command_line.h"
#include "platform/host/sdl/sdl_keys.h"
#include "platform/host/sdl/sdl_x11.h"
#include "platform/navigation/navigation.h"

namespace {

// The screen the window opens with, where the display has room for it; the smallest it takes.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
constexpr int kSignalSliceMs = 20;

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class SdlHost : public host::Host {
 public:
  bool Open();

  int ScreenWidth() const override { return screenWidth_; }
  int ScreenHeight() const override { return screenHeight_; }
  void Present(const uint32_t* pixels, int stride, host::Area changed) override;
  bool NextInput(host::Input* input) override;
  void WaitUntil(int64_t deadlineNs) override;
  int64_t NowNs() override { return MonotonicNs(); }
  bool Showing() const override { return shown_ && !covered_ && !gone_; }
  void Shutdown(int status) override;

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
  void Reveal();
  void Gone();
  bool SignalPending() const;
  void PointToScreen(int wx, int wy, int* sx, int* sy) const;
  host::Input MouseInput(host::InputKind kind, int wx, int wy) const;

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  // The X11 connection, waited on directly; -1 to wait through SDL. Xlib may queue events whenever
  // it reads a reply, and those never show on the connection: a wait goes only after a pump.
  int displayFd_ = -1;
  bool readSincePump_ = true;
  int factor_ = 1;  // the enlargement for the display, whole pixels
  int scale_ = 1;   // screen pixels to surface pixels: the enlargement times the display's density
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

  // ROTALUNE_HOST_STATS=1: a line at exit on how many frames were shown, and the time presenting.
  bool stats_ = false;
  int64_t openedNs_ = 0;
  uint64_t presents_ = 0;
  int64_t presentNs_ = 0;  // CPU time in Present, not the waits for the display
  uint64_t steadyPresents_ = 0;  // since the last input
  int64_t steadyFirstNs_ = 0, steadyLastNs_ = 0;
};

bool SdlHost::Open() {
  // The toolbox handles SIGTERM and SIGINT itself, through its signal pipe.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The native framebuffer (XShm) beats a GL texture, above all with a software GL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!ChooseDisplay()) return false;

  // Large displays get the screen enlarged by a whole factor, so pixels stay sharp.
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) == 0)
    factor_ = std::max(1, std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight));
  window_ = SDL_CreateWindow("Rotalune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * factor_,
                             kScreenHeight * factor_,
                             SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, kMinWidth * factor_, kMinHeight * factor_);
  FitToDisplay(false);
  sdlhost::WatchDisplay(window_);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_ShowWindow(window_);
  Refit();
  if (!surface_) return false;
  tellToolbox_ = false;  // the first size is the one the toolbox starts with
  SDL_StartTextInput();
  displayFd_ = sdlhost::DisplayFd(window_);

  const char* stats = std::getenv("ROTALUNE_HOST_STATS");
  stats_ = stats && std::strcmp(stats, "1") == 0;
  openedNs_ = MonotonicNs();
  return true;
}

// Left to itself SDL falls back to its offscreen driver where no display answers, and the program
// would run on with nothing shown. So only the desktop's own display servers are tried, those the
// environment names; a driver the user asks for by SDL_VIDEODRIVER still wins (the hint is only a
// default).
bool SdlHost::ChooseDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
  if (!(asked && *asked)) {
    if (!hasX11 && !hasWayland) {
      SDL_SetError("neither DISPLAY nor WAYLAND_DISPLAY is set");
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland" : hasX11 ? "x11" : "wayland");
  }
  if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  if (asked && *asked) return false;  // SDL's own reason names the driver
  // SDL says only "x11 not available"; where it looked says more.
  if (hasX11 && hasWayland)
    SDL_SetError("no X server at DISPLAY=%s and no Wayland compositor at WAYLAND_DISPLAY=%s", x11, wayland);
  else if (hasX11)
    SDL_SetError("no X server at DISPLAY=%s", x11);
  else
    SDL_SetError("no Wayland compositor at WAYLAND_DISPLAY=%s", wayland);
  return false;
}

// The window's size within the display's usable area (without panels), less the window
// manager's frame where it is known yet, and placed in the middle of it. Afterwards
// (`onlyIfTooLarge`) only a window that does not fit is changed: the user may have placed it.
void SdlHost::FitToDisplay(bool onlyIfTooLarge) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable) != 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  int roomW = usable.w - left - right, roomH = usable.h - top - bottom;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (onlyIfTooLarge && w <= roomW && h <= roomH) return;
  // Whole enlarged pixels, never below the smallest screen.
  w = std::max(kMinWidth * factor_, std::min(kScreenWidth * factor_, roomW) / factor_ * factor_);
  h = std::max(kMinHeight * factor_, std::min(kScreenHeight * factor_, roomH) / factor_ * factor_);
  SDL_SetWindowSize(window_, w, h);
  if (!onlyIfTooLarge)
    SDL_SetWindowPosition(window_, usable.x + std::max(0, (roomW - w) / 2), usable.y + std::max(0, (roomH - h) / 2));
}

// Window managers differ on whether a position asked for is the frame's or the window's, so once
// the window is up its frame is moved by as much as lies off the usable area, measured from where
// the window really is.
void SdlHost::KeepOnDisplay() {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable) != 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
  int x = 0, y = 0, w = 0, h = 0, asX = 0, asY = 0;
  SDL_GetWindowPosition(window_, &asX, &asY);
  if (!sdlhost::WindowOrigin(window_, &x, &y)) {
    x = asX;
    y = asY;
  }
  SDL_GetWindowSize(window_, &w, &h);
  auto shift = [](int lo, int hi, int min, int max) {  // frame [lo, hi) into [min, max)
    if (hi > max) return std::max(min - lo, max - hi);
    return lo < min ? min - lo : 0;
  };
  int dx = shift(x - left, x + w + right, usable.x, usable.x + usable.w);
  int dy = shift(y - top, y + h + bottom, usable.y, usable.y + usable.h);
  if (dx || dy) SDL_SetWindowPosition(window_, asX + dx, asY + dy);
}

// (Re)takes the window surface. Its size in pixels over the scale (the enlargement times a
// high-density drawable's own) is the screen's; a change is told to the toolbox after the pump.
void SdlHost::Refit() {
  if (gone_) return;
  surface_ = SDL_GetWindowSurface(window_);
  readSincePump_ = true;
  if (!surface_) return;
  int windowW = 0, windowH = 0;
  SDL_GetWindowSize(window_, &windowW, &windowH);
  if (windowW < kMinWidth * factor_ || windowH < kMinHeight * factor_) {
    // Made smaller than the smallest screen where no window manager holds to the minimum: back.
    SDL_SetWindowSize(window_, std::max(windowW, kMinWidth * factor_), std::max(windowH, kMinHeight * factor_));
  }
  int density = windowW > 0 ? std::max(1, surface_->w / windowW) : 1;
  scale_ = factor_ * density;
  int width = std::max(kMinWidth, surface_->w / scale_), height = std::max(kMinHeight, surface_->h / scale_);
  if (width != screenWidth_ || height != screenHeight_) {
    screenWidth_ = width;
    screenHeight_ = height;
    tellToolbox_ = true;
  }
  // What the toolbox's screen held, until it composes the new one.
  SDL_FillRect(surface_, nullptr, 0);
  if (lastPixels_) sdlhost::CopyArea(lastPixels_, lastStride_, lastExtent_, scale_, surface_);
  rects_.clear();
  if (shown_) SDL_UpdateWindowSurface(window_);
}

// Shown again after being minimised or unmapped: the window is painted whole from the screen.
void SdlHost::Reveal() {
  if (shown_) return;
  shown_ = true;
  presented_ = false;
  Refit();
  tellToolbox_ = true;  // the toolbox composes what its windows drew meanwhile
}

// The window was destroyed from outside: that is the user closing it.
void SdlHost::Gone() {
  if (gone_) return;
  gone_ = true;
  surface_ = nullptr;
  rects_.clear();
  host::Input in;
  in.kind = host::InputKind::Quit;
  Push(in);
}

// The changed pixels go into the window surface at once, and the surface to the display when the
// program next looks for input or waits: a frame that the toolbox flushes in several parts (one
// for each band of rows it drew) reaches the display as one.
void SdlHost::Present(const uint32_t* pixels, int stride, host::Area changed) {
  if (gone_) return;
  int64_t startNs = stats_ ? ThreadCpuNs() : 0;
  if (pixels != lastPixels_ || stride != lastStride_) {
    lastExtent_ = changed;
  } else {
    int x1 = std::max(lastExtent_.x + lastExtent_.width, changed.x + changed.width);
    int y1 = std::max(lastExtent_.y + lastExtent_.height, changed.y + changed.height);
    lastExtent_.x = std::min(lastExtent_.x, changed.x);
    lastExtent_.y = std::min(lastExtent_.y, changed.y);
    lastExtent_.width = x1 - lastExtent_.x;
    lastExtent_.height = y1 - lastExtent_.y;
  }
  lastPixels_ = pixels;
  lastStride_ = stride;
  if (!shown_) return;  // painted whole when the window shows again
  if (!surface_) Refit();
  if (!surface_) return;
  SDL_Rect written = sdlhost::CopyArea(pixels, stride, changed, scale_, surface_);
  if (written.w > 0) rects_.push_back(written);
  presented_ = true;
  if (stats_) presentNs_ += ThreadCpuNs() - startNs;
}

bool SdlHost::Show() {
  if (!presented_ || gone_ || !shown_) return false;
  presented_ = false;
  readSincePump_ = true;
  int64_t startNs = stats_ ? ThreadCpuNs() : 0;
  if (surface_ && !rects_.empty() && SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size())) != 0) {
    // The surface went stale (the window was resized under us): take the new one next time.
    surface_ = nullptr;
  }
  rects_.clear();
  if (stats_) {
    int64_t now = MonotonicNs();
    presentNs_ += ThreadCpuNs() - startNs;
    ++presents_;
    if (steadyPresents_++ == 0) steadyFirstNs_ = now;
    steadyLastNs_ = now;
  }
  return true;
}

bool SdlHost::NextInput(host::Input* input) {
  Show();
  if (inputs_.empty()) Pump();
  if (inputs_.empty()) return false;
  *input = inputs_.front();
  inputs_.pop_front();
  steadyPresents_ = 0;
  return true;
}

void SdlHost::WaitUntil(int64_t deadlineNs) {
  Show();
  if (displayFd_ >= 0 && readSincePump_) Pump();
  for (;;) {
    if (!inputs_.empty()) return;
    int64_t left = deadlineNs - MonotonicNs();
    // Rounded up: waking a little late is better than spinning through a last partial ms.
    int64_t ms = left / 1000000 + (left % 1000000 > 0);
    if (displayFd_ >= 0) {
      // The pipe is watched with the connection, so a pending signal returns at once.
      pollfd fds[2] = {{displayFd_, POLLIN, 0}, {events::SignalPipeReadFd(), POLLIN, 0}};
      int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, int(std::clamp<int64_t>(ms, 0, INT32_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents) return;
      // A connection that hangs up stays readable; SDL's wait takes it from here.
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) displayFd_ = -1;
      Pump();
      continue;
    }
    if (SignalPending() || left <= 0) return;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, int(std::min<int64_t>(ms, kSignalSliceMs)))) {
      // The rest of what arrived with it (a key's text event) is already in SDL's queue.
      Translate(ev);
      TakeQueued();
    }
  }
}

void SdlHost::Shutdown(int status) {
  if (stats_) {
    double elapsed = double(MonotonicNs() - openedNs_) / 1e9;
    double span = double(steadyLastNs_ - steadyFirstNs_) / 1e9;
    double rate = steadyPresents_ > 1 && span > 0 ? double(steadyPresents_ - 1) / span : 0.0;
    double eachUs = presents_ ? double(presentNs_) / 1e3 / double(presents_) : 0.0;
    // A window minimised or covered up to the end presented nothing for that long.
    double sinceLast = presents_ ? double(MonotonicNs() - steadyLastNs_) / 1e9 : elapsed;
    std::fprintf(stderr,
                 "rotalune-host: status %d; %llu frames in %.3f s, the last %.3f s before the end, %.1f us of CPU "
                 "each to present; since the last input %llu frames in %.3f s, %.2f frames/s\n",
                 status, static_cast<unsigned long long>(presents_), elapsed, sinceLast, eachUs,
                 static_cast<unsigned long long>(steadyPresents_), span, rate);
  }
  if (gone_ || sdlhost::WindowGone()) {
    // SDL would unmap the window first and wait for the display to say so, which it never does
    // for a window that no longer exists. The process ends; the display cleans up after it.
    sdlhost::SettleDisplay();
    return;
  }
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
  SDL_Quit();
}

bool SdlHost::SignalPending() const {
  int fd = events::SignalPipeReadFd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// One read of the display connection; SDL_PollEvent would read it again for every event taken.
void SdlHost::Pump() {
  SDL_PumpEvents();
  readSincePump_ = false;
  TakeQueued();
  if (sdlhost::WindowGone()) Gone();
  if (tellToolbox_ && !gone_) {
    // The toolbox follows the new size at once and composes the whole screen, shown before the
    // connection is read again.
    tellToolbox_ = false;
    host::ScreenChanged();
    Show();
    SDL_PumpEvents();
    TakeQueued();
  }
}

void SdlHost::TakeQueued() {
  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Translate(ev);
  FlushPendingKey();
}

void SdlHost::Push(const host::Input& input) {
  // Moves between two other inputs only matter for where the mouse ended up.
  if (input.kind == host::InputKind::MouseMove && !inputs_.empty() &&
      inputs_.back().kind == host::InputKind::MouseMove) {
    inputs_.back() = input;
    return;
  }
  inputs_.push_back(input);
}

void SdlHost::FlushPendingKey() {
  if (!keyPending_) return;
  keyPending_ = false;
  if (pendingKey_.character != 0) Push(pendingKey_);
}

void SdlHost::PointToScreen(int wx, int wy, int* sx, int* sy) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // Window coordinates to surface pixels (high density), then undo the enlargement.
  int pw = surface_ ? surface_->w : w, ph = surface_ ? surface_->h : h;
  long px = w > 0 ? long(wx) * pw / w : wx;
  long py = h > 0 ? long(wy) * ph / h : wy;
  *sx = int(std::clamp<long>(px / scale_, 0, screenWidth_ - 1));
  *sy = int(std::clamp<long>(py / scale_, 0, screenHeight_ - 1));
}

host::Input SdlHost::MouseInput(host::InputKind kind, int wx, int wy) const {
  host::Input in;
  in.kind = kind;
  PointToScreen(wx, wy, &in.x, &in.y);
  in.modifiers = sdlhost::ModifiersOf(uint16_t(SDL_GetModState()));
  return in;
}

void SdlHost::Translate(const SDL_Event& ev) {
  // A text event only belongs to the key press right before it.
  if (ev.type != SDL_TEXTINPUT) FlushPendingKey();
  switch (ev.type) {
    case SDL_QUIT: {
      host::Input in;
      in.kind = host::InputKind::Quit;
      Push(in);
      break;
    }
    case SDL_SYSWMEVENT:
      if (sdlhost::IsDestruction(ev.syswm.msg)) Gone();
      switch (sdlhost::Visibility(ev.syswm.msg)) {
        case 0:
          covered_ = true;
          break;
        case 1:
          // The surface still holds what was presented before; the toolbox composes what its
          // windows drew meanwhile, and X asks for the rest to be painted again (exposures).
          if (covered_) tellToolbox_ = true;
          covered_ = false;
          break;
        default:
          break;
      }
      break;
    case SDL_WINDOWEVENT:
      if (gone_) break;
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          Refit();
          break;
        case SDL_WINDOWEVENT_MOVED:
          // Only where the window manager first puts it, and after the first fit; the user's own
          // moves are left alone.
          if (fitChecked_ && placeChecks_ < 2) {
            ++placeChecks_;
            KeepOnDisplay();
          }
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          shown_ = false;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          Reveal();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (!fitChecked_) {
            // The window manager's frame is known once the window is up.
            fitChecked_ = true;
            FitToDisplay(true);
            KeepOnDisplay();
          }
          if (!shown_) {
            Reveal();
          } else if (surface_) {
            readSincePump_ = true;
            if (SDL_UpdateWindowSurface(window_) != 0) Refit();
          }
          break;
        default:
          break;
      }
      break;
    case SDL_DROPFILE: {
      host::Input in;
      int wx = 0, wy = 0;
      SDL_GetMouseState(&wx, &wy);
      in = MouseInput(host::InputKind::DropFile, wx, wy);
      in.path = ev.drop.file ? ev.drop.file : "";
      SDL_free(ev.drop.file);
      if (!in.path.empty()) Push(in);
      break;
    }
    case SDL_DROPTEXT:
      SDL_free(ev.drop.file);
      break;
    case SDL_MOUSEMOTION:
      Push(MouseInput(host::InputKind::MouseMove, ev.motion.x, ev.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (ev.button.button != SDL_BUTTON_LEFT) break;
      bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      host::Input in = MouseInput(down ? host::InputKind::MouseDown : host::InputKind::MouseUp, ev.button.x,
                                  ev.button.y);
      in.clicks = std::max<int>(1, ev.button.clicks);
      Push(in);
      break;
    }
    case SDL_MOUSEWHEEL: {
      int wx = 0, wy = 0;
      SDL_GetMouseState(&wx, &wy);
      host::Input in = MouseInput(host::InputKind::Wheel, wx, wy);
      in.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
      if (in.wheel != 0) Push(in);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keysym& k = ev.key.keysym;
      bool down = ev.type == SDL_KEYDOWN;
      host::Input in;
      in.kind = !down ? host::InputKind::KeyUp : ev.key.repeat ? host::InputKind::AutoKey : host::InputKind::KeyDown;
      in.modifiers = sdlhost::ModifiersOf(k.mod);
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      PointToScreen(mx, my, &in.x, &in.y);
      int sc = int(k.scancode);
      bool scOk = sc >= 0 && sc < SDL_NUM_SCANCODES;
      if (!down) {
        in.character = scOk ? keyChars_[sc] : 0;
        if (scOk) keyChars_[sc] = 0;
        if (in.character) Push(in);
        break;
      }
      uint32_t special = sdlhost::SpecialKeyCode(k.sym);
      bool chord = (in.modifiers & host::kModCmd) != 0;
      if (special || chord) {
        in.character = special ? special : sdlhost::AsciiOfKeysym(k.sym, (in.modifiers & host::kModShift) != 0);
        if (scOk) keyChars_[sc] = in.character;
        if (in.character) Push(in);
        break;
      }
      // A key that types text: its character comes with the text event, if one follows.
      in.character = sdlhost::AsciiOfKeysym(k.sym, (in.modifiers & host::kModShift) != 0);
      if (!in.character && !(k.sym & SDLK_SCANCODE_MASK)) in.character = sdlhost::MacRomanOf(uint32_t(k.sym));
      pendingKey_ = in;
      keyPending_ = true;
      pendingScancode_ = scOk ? sc : -1;
      if (scOk) keyChars_[sc] = in.character;
      break;
    }
    case SDL_TEXTINPUT: {
      const char* text = ev.text.text;
      int length = 0;
      uint32_t cp = sdlhost::DecodeUtf8(text, &length);
      if (!cp) break;
      if (keyPending_) {
        keyPending_ = false;
        pendingKey_.character = sdlhost::MacRomanOf(cp);
        Push(pendingKey_);
        // The key's release reports the same character.
        if (pendingScancode_ >= 0) keyChars_[pendingScancode_] = pendingKey_.character;
        text += length;
        cp = sdlhost::DecodeUtf8(text, &length);
      }
      // Text with no key press of its own (an input method): a press and release per character.
      while (cp) {
        host::Input in;
        in.modifiers = sdlhost::ModifiersOf(uint16_t(SDL_GetModState()));
        in.character = sdlhost::MacRomanOf(cp);
        in.kind = host::InputKind::KeyDown;
        Push(in);
        in.kind = host::InputKind::KeyUp;
        Push(in);
        text += length;
        cp = sdlhost::DecodeUtf8(text, &length);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

namespace host {

Host* CreateDefaultHost() {
  // Before any display is opened: --help and --version work without one.
  sdlhost::Options options = sdlhost::ReadOptions(host::CommandLineArguments());
  if (!options.file.empty()) navigation::OfferFile(options.file);
  auto* h = new SdlHost;
  if (!h->Open()) {
    std::fprintf(stderr, "rotalune: cannot open a display: %s\n", SDL_GetError());
    SDL_Quit();
    std::exit(1);
  }
  return h;
}

}  // namespace host
