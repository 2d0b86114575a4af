/*
 * Translates SDL's key codes, modifier bits and UTF-8 text into the values the host's inputs
 * carry. The functions keep no state, and the two key lookups and the decoder return 0 for what
 * they have no value for, so a caller can try the special keys first and then ASCII.
 */
#include "platform/host/sdl/sdl_keys.h"

#include "platform/host/host.h"

namespace sdlhost {
namespace {

// US layout shifted digits and punctuation, for chords where no text event arrives.
char ShiftedAscii(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  const char* plain = "1234567890-=[]\\;',./`";
  const char* shifted = "!@#$%^&*()_+{}|:\"<>?~";
  // The two strings pair up by position and must stay the same length: ';' at index 15 gives ':'.
  for (int i = 0; plain[i]; ++i)
    if (plain[i] == c) return shifted[i];
  return c;
}

}  // namespace

uint32_t SpecialKeyCode(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN: return 13;
    case SDLK_KP_ENTER: return 3;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_DELETE: return 127;
    case SDLK_LEFT: return 28;
    case SDLK_RIGHT: return 29;
    case SDLK_UP: return 30;
    case SDLK_DOWN: return 31;
    case SDLK_HOME: return 1;
    case SDLK_END: return 4;
    case SDLK_HELP: return 5;
    case SDLK_PAGEUP: return 11;
    case SDLK_PAGEDOWN: return 12;
    case SDLK_CLEAR: return 27;
    case SDLK_F10: return 0x6D10;  // the function-key code with F10's key code, as the toolbox reads it
    default: break;
  }
  // F10 has already returned its own code above. SDL's codes for F12 and F13 are not adjacent,
  // hence two ranges.
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return 16;
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return 16;
  return 0;
}

uint32_t AsciiOfKeysym(SDL_Keycode sym, bool shift) {
  if (sym < 32 || sym > 126) return 0;
  char c = char(sym);
  return uint8_t(shift ? ShiftedAscii(c) : c);
}

uint16_t ModifiersOf(uint16_t sdlMod) {
  uint16_t m = 0;
  // Ctrl sets both the command and control bits, while the GUI key sets command alone.
  if (sdlMod & (KMOD_CTRL | KMOD_GUI)) m |= host::kModCmd;
  if (sdlMod & KMOD_CTRL) m |= host::kModControl;
  if (sdlMod & KMOD_SHIFT) m |= host::kModShift;
  if (sdlMod & KMOD_ALT) m |= host::kModOption;
  return m;
}

uint32_t DecodeUtf8(const char* text, int* length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  *length = 0;
  if (!s[0]) return 0;
  int n;
  uint32_t cp;
  if (s[0] < 0x80) { n = 1; cp = s[0]; }
  else if ((s[0] & 0xE0) == 0xC0) { n = 2; cp = s[0] & 0x1F; }
  else if ((s[0] & 0xF0) == 0xE0) { n = 3; cp = s[0] & 0x0F; }
  else if ((s[0] & 0xF8) == 0xF0) { n = 4; cp = s[0] & 0x07; }
  else return 0;
  for (int i = 1; i < n; ++i) {
    // A string cut short fails here on its terminating zero, so nothing past the end is read, and
    // the length stays 0.
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *length = n;
  return cp;
}

}  // namespace sdlhost
