// Keyboard translation for the browser host: the page's key names (KeyboardEvent.key) and
// modifier flags into the toolbox's character codes and modifier bits, as the SDL host gives them.
#pragma once

#include <cstdint>
#include <string>

namespace webhost {

// The toolbox's character code for a key name: "Enter" 13, "Escape" 27, the arrows 28..31, F10
// its function-key code, a key that types one character that character (Mac Roman where it has
// one, Unicode otherwise); 0 for a key that types nothing the toolbox knows ("Shift").
uint32_t CharacterOfKey(const std::string& key);

// Page modifier flags, as the page's script passes them.
enum : unsigned {
  kPageShift = 1,
  kPageControl = 2,
  kPageAlt = 4,
  kPageMeta = 8,
};
// kMod* bits: Control and the logo key both act as the command key.
uint16_t ModifiersOfPage(unsigned flags);

}  // namespace webhost
