// The headless runner's script: one step a line, `#` starts a comment.
#pragma once

#include <string>
#include <vector>

namespace runner {

enum class StepKind {
  Choose,        // choose PATH
  Cancel,        // cancel
  Ticks,         // ticks N
  Click,         // click X Y
  Down,          // down X Y
  Up,            // up X Y
  Move,          // move X Y
  Key,           // key C [cmd] [shift] [option] [control]
  AutoKey,       // autokey C [cmd] ...
  Quit,          // quit
  Capture,       // capture FILE
  CaptureWindow, // capture-window FILE
  CaptureEvery,  // capture-every K DIR
  Record,        // record FILE SECONDS
  ExpectExit,    // expect-exit [STATUS]
  Chooser,       // chooser drawn|scripted
  Wheel,         // wheel N
  Drop,          // drop PATH
  Screen,        // screen W H
};

struct Step {
  StepKind kind;
  int line = 0;
  std::string path;       // choose, capture*, record
  long number = 0;        // ticks N, capture-every K, record SECONDS, expect-exit STATUS, wheel N,
                          // chooser: 1 drawn, 0 scripted
  bool hasNumber = false;
  int x = 0, y = 0;
  unsigned character = 0;
  unsigned modifiers = 0; // host::kMod* bits
};

// Parses a whole script. On a bad line, false with `error` naming the line.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error);

}  // namespace runner
