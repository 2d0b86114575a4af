#include "platform/host/sdl/sdl_keys.h"

#include "platform/host/host.h"

namespace sdlhost {
namespace {

// Unicode of Mac Roman 0x80..0xFF.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// US layout shifted digits and punctuation, for chords where no text event arrives.
char ShiftedAscii(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  const char* plain = "1234567890-=[]\\;',./`";
  const char* shifted = "!@#$%^&*()_+{}|:\"<>?~";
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
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *length = n;
  return cp;
}

uint32_t MacRomanOf(uint32_t codePoint) {
  if (codePoint < 0x80) return codePoint;
  for (int i = 0; i < 128; ++i)
    if (kMacRomanHigh[i] == codePoint) return uint32_t(0x80 + i);
  return codePoint;
}

}  // namespace sdlhost
