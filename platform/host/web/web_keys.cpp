#include "platform/host/web/web_keys.h"

#include "platform/host/host.h"

namespace webhost {
namespace {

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
  return host::MacRomanOf(cp);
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
