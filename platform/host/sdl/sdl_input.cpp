// The SDL host's input: SDL's events, read from the display once a pump, into host inputs.
#include <SDL.h>

#include <algorithm>

#include "platform/host/host.h"
#include "platform/host/sdl/sdl_host.h"
#include "platform/host/sdl/sdl_keys.h"
#include "platform/host/sdl/sdl_x11.h"

namespace sdlhost {

bool SdlHost::NextInput(host::Input* input) {
  sentAndRead_ = false;
  Show();
  if (inputs_.empty()) {
    // On X11 nothing new can have come unless the connection or Xlib's queue holds it: SDL's pump
    // would read the connection several times over to find nothing, and the event loop looks for
    // input twice a frame.
    if (DisplayHasInput())
      Pump();
    else
      TakeQueued();
  }
  if (inputs_.empty()) return false;
  *input = inputs_.front();
  inputs_.pop_front();
  steadyPresents_ = 0;
  return true;
}

bool SdlHost::DisplayHasInput() {
  if (displayFd_ < 0 || readSincePump_ || sdlhost::EventsHeld()) return true;
  if (sentAndRead_) return false;
  return Readable(displayFd_) && !OnlyAcknowledged();
}

// Takes the last frame's acknowledgment if it has come: true when nothing else came with it, which
// is then no input.
bool SdlHost::OnlyAcknowledged() { return sdlhost::ShmTake(shm_) && !sdlhost::EventsHeld(); }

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
      sdlhost::ShmNote(shm_, ev.syswm.msg);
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
            if (!SendWhole()) Refit();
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
      if (!in.character && !(k.sym & SDLK_SCANCODE_MASK)) in.character = host::MacRomanOf(uint32_t(k.sym));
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
        pendingKey_.character = host::MacRomanOf(cp);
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
        in.character = host::MacRomanOf(cp);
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

}  // namespace sdlhost
