// Keyboard translation for the SDL host: keysyms and text into the toolbox's character codes.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sdlhost {

// The toolbox's code for a key that types no text (Return 13, Enter 3, Escape 27, arrows
// 28..31...), or 0 for a key that types text or none.
uint32_t SpecialKeyCode(SDL_Keycode sym);

// The key's character when no text event names it (a command-key chord): the keysym itself for
// the printable ASCII range, otherwise 0.
uint32_t AsciiOfKeysym(SDL_Keycode sym, bool shift);

// kMod* bits of SDL's modifier state. Control and the logo key both act as the command key.
uint16_t ModifiersOf(uint16_t sdlMod);

// The first code point of a UTF-8 string and the length it took, or 0 when it is malformed.
uint32_t DecodeUtf8(const char* text, int* length);

}  // namespace sdlhost
