// The SDL host's window: its size and place on the display, its surface, and what is shown in it.
#include <SDL.h>

#include <algorithm>

#include "platform/host/host.h"
#include "platform/host/sdl/sdl_blit.h"
#include "platform/host/sdl/sdl_host.h"
#include "platform/host/sdl/sdl_x11.h"

namespace sdlhost {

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
  // The toolbox composes into the surface it was given: it takes back what it drew there first.
  if (handedOut_ && surface_ && surface_->pixels == handedOut_) host::ScreenReleasing();
  readSincePump_ = true;
  ++generation_;
  int windowW = 0, windowH = 0;
  SDL_GetWindowSize(window_, &windowW, &windowH);
  if (shm_) {
    // X11 has no high-density drawables: the window's size is its size in pixels.
    surface_ = sdlhost::ShmSurface(shm_, windowW, windowH);
    if (!surface_) {
      sdlhost::CloseShmPresenter(shm_);  // SDL's window surface from now on
      shm_ = nullptr;
    }
  }
  if (!shm_) surface_ = SDL_GetWindowSurface(window_);
  if (!surface_) return;
  if (windowW < kMinWidth * factor_ || windowH < kMinHeight * factor_) {
    // Made smaller than the smallest screen where no window manager holds to the minimum: back.
    SDL_SetWindowSize(window_, std::max(windowW, kMinWidth * factor_), std::max(windowH, kMinHeight * factor_));
  }
  int density = windowW > 0 ? std::max(1, surface_->w / windowW) : 1;
  scale_ = factor_ * density;
  int roomW = surface_->w / scale_, roomH = surface_->h / scale_;
  // Too small for the program's window: the screen it needs, shrunk to fit, its shape the window's.
  shrink_ = std::min({1.0, double(roomW) / kNeedWidth, double(roomH) / kNeedHeight});
  int width = std::max(kMinWidth, int(roomW / shrink_)), height = std::max(kMinHeight, int(roomH / shrink_));
  if (width != screenWidth_ || height != screenHeight_) {
    screenWidth_ = width;
    screenHeight_ = height;
    tellToolbox_ = true;
  }
  // What the toolbox's screen held, until it composes the new one. Where it composed into the
  // old surface, that is gone with it (SDL freed it just now): it composes the new one whole.
  SDL_FillRect(surface_, nullptr, 0);
  if (lastPixels_ && lastPixels_ == handedOut_) {
    lastPixels_ = nullptr;
    tellToolbox_ = true;
  }
  if (lastPixels_) Copy(lastPixels_, lastStride_, lastExtent_);
  rects_.clear();
  if (shown_) SendWhole();
}

void SdlHost::Settle() {
  if (shm_ && sdlhost::ShmSettle(shm_)) readSincePump_ = true;
}

bool SdlHost::Send(const SDL_Rect* rects, int count) {
  if (shm_) {
    // A send flushes the connection and reads it to its end, so a look for input just after can
    // only find what that read queued.
    if (sdlhost::ShmSend(shm_, rects, count))
      readSincePump_ = true;
    else if (sdlhost::ShmPending(shm_))
      sentAndRead_ = true;
    return true;
  }
  readSincePump_ = true;  // SDL waits for the display, and reads what came meanwhile
  return SDL_UpdateWindowSurfaceRects(window_, rects, count) == 0;
}

bool SdlHost::SendWhole() {
  if (!surface_) return true;
  SDL_Rect whole{0, 0, surface_->w, surface_->h};
  return Send(&whole, 1);
}

// The screen's pixels into the surface, enlarged or shrunk as the window's size has it.
SDL_Rect SdlHost::Copy(const uint32_t* pixels, int stride, host::Area area) {
  if (shrink_ < 1)
    return sdlhost::CopyAreaShrunk(pixels, stride, area, shrink_ * scale_, surface_);
  return sdlhost::CopyArea(pixels, stride, area, scale_, surface_);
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
// Asked before every composition: what it gives is what the Window Manager holds until the next.
uint32_t* SdlHost::Framebuffer(int* strideBytes, uint64_t* generation) {
  if (gone_ || !surface_ || scale_ != 1 || shrink_ != 1 || surface_->w < screenWidth_ || surface_->h < screenHeight_ ||
      SDL_MUSTLOCK(surface_) || !SameLayout(surface_->format)) {
    handedOut_ = nullptr;  // the toolbox composes into a screen of its own from now on
    return nullptr;
  }
  Settle();
  *strideBytes = surface_->pitch;
  *generation = generation_;
  handedOut_ = surface_->pixels;
  return static_cast<uint32_t*>(surface_->pixels);
}

void SdlHost::Present(const uint32_t* pixels, int stride, host::Area changed) {
  if (gone_) return;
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
  if (pixels == handedOut_) {
    // Composed in place: only to be sent. A surface taken since is composed whole, once told.
    if (surface_ && surface_->pixels == pixels) {
      rects_.push_back(SDL_Rect{changed.x, changed.y, changed.width, changed.height});
      presented_ = true;
    } else {
      tellToolbox_ = true;
    }
    return;  // a few stores: not timed, as the thread's clock is a system call each time
  }
  int64_t startNs = stats_ ? ThreadCpuNs() : 0;
  if (!surface_) Refit();
  if (!surface_) return;
  Settle();
  SDL_Rect written = Copy(pixels, stride, changed);
  if (written.w > 0) rects_.push_back(written);
  presented_ = true;
  if (stats_) presentNs_ += ThreadCpuNs() - startNs;
}

bool SdlHost::Show() {
  if (!presented_ || gone_ || !shown_) return false;
  presented_ = false;
  int64_t startNs = stats_ ? ThreadCpuNs() : 0;
  if (surface_ && !rects_.empty() && !Send(rects_.data(), int(rects_.size()))) {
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

void SdlHost::PointToScreen(int wx, int wy, int* sx, int* sy) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // Window coordinates to surface pixels (high density), then undo the enlargement.
  int pw = surface_ ? surface_->w : w, ph = surface_ ? surface_->h : h;
  long px = w > 0 ? long(wx) * pw / w : wx;
  long py = h > 0 ? long(wy) * ph / h : wy;
  *sx = int(std::clamp<long>(long(double(px) / (scale_ * shrink_)), 0, screenWidth_ - 1));
  *sy = int(std::clamp<long>(long(double(py) / (scale_ * shrink_)), 0, screenHeight_ - 1));
}

}  // namespace sdlhost
