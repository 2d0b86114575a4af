// What drives the toolbox from outside the program (the script runner, tests) may set and read
// beside the toolbox calls: all of it here, so that a driver reaches no manager's own internals.
#pragma once

#include <cstdint>
#include <string>

#include "platform/quickdraw/quickdraw.h"

namespace testhooks {

// The chooser. An answer proc stands in for the drawn dialog; Drawn brings the dialog up after
// all, to be driven by input.
enum class ChooserAnswer { Chosen, Cancelled, Drawn };
typedef ChooserAnswer (*ChooserAnswerProc)(std::string* path);  // Chosen: `*path` names the file
void SetChooserAnswerProc(ChooserAnswerProc proc);  // NULL: none
// With `settles`, a drawn chooser finishes its background work (listing, preview) before each
// input, so that what it shows depends on the input alone.
void SetChooserSettles(bool settles);
bool ChooserIsUp();

// Timers: a proc called after each timer callback returns, with the count of callbacks run.
typedef void (*AfterTickProc)(uint64_t ticksFired);
void SetAfterTickProc(AfterTickProc proc);
uint64_t TicksFired();

// How long a load runs before its progress window comes up (200 ms by default): a test that acts
// when the window shows cannot count on a load lasting that long.
void SetLoadProgressAfter(int milliseconds);

// Whether Gestalt reports the Aqua menu layout (on by default).
void SetAquaMenuLayout(bool on);

// A port's pixels for reading (big-endian words, as ports hold them), without handing them out
// to be written: the port's drawing notes stay good.
struct PortPixels {
  const void* base = nullptr;
  long rowBytes = 0;
  int width = 0, height = 0;
  int depth = 32;  // 32 or 16
};
bool ReadPortPixels(GrafPtr port, PortPixels* pixels);

}  // namespace testhooks
