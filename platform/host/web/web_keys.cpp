#include "platform/host/web/web_keys.h"

#include "platform/host/host.h"

namespace webhost {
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

struct Named {
  const char* name;
  uint32_t code;
};
const Named kNamed[] = {
    {"Enter", 13},   {"Escape", 27},    {"Backspace", 8},   {"Tab", 9},          {"Delete", 127},
    {"ArrowLeft", 28}, {"ArrowRight", 29}, {"ArrowUp", 30},  {"ArrowDown", 31},  {"Home", 1},
    {"End", 4},      {"Help", 5},       {"PageUp", 11},     {"PageDown", 12},    {"Clear", 27},
    {"F10", 0x6D10},  // the function-key code with F10's key code, as the toolbox reads it
};

// The one code point `key` holds, or 0 when it holds more or is malformed.
uint32_t SingleCodePoint(const std::string& key) {
  const auto* s = reinterpret_cast<const unsigned char*>(key.c_str());
  int n;
  uint32_t cp;
  if (s[0] == 0) return 0;
  if (s[0] < 0x80) { n = 1; cp = s[0]; }
  else if ((s[0] & 0xE0) == 0xC0) { n = 2; cp = s[0] & 0x1Fu; }
  else if ((s[0] & 0xF0) == 0xE0) { n = 3; cp = s[0] & 0x0Fu; }
  else if ((s[0] & 0xF8) == 0xF0) { n = 4; cp = s[0] & 0x07u; }
  else return 0;
  if (key.size() != size_t(n)) return 0;
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3Fu);
  }
  return cp;
}

}  // namespace

uint32_t CharacterOfKey(const std::string& key) {
  for (const Named& k : kNamed)
    if (key == k.name) return k.code;
  // The other function keys share the one function-key code.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    bool digits = key.size() == 2 || (key[2] >= '0' && key[2] <= '9');
    if (digits) return 16;
  }
  uint32_t cp = SingleCodePoint(key);
  if (cp < 0x20 || cp == 0x7F) return 0;
  if (cp < 0x80) return cp;
  for (int i = 0; i < 128; ++i)
    if (kMacRomanHigh[i] == cp) return uint32_t(0x80 + i);
  return cp;
}

uint16_t ModifiersOfPage(unsigned flags) {
  uint16_t m = 0;
  if (flags & (kPageControl | kPageMeta)) m |= host::kModCmd;
  if (flags & kPageControl) m |= host::kModControl;
  if (flags & kPageShift) m |= host::kModShift;
  if (flags & kPageAlt) m |= host::kModOption;
  return m;
}

}  // namespace webhost
