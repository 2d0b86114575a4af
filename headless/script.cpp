/*
 * Turns a script's text into steps, one line at a time. Each line loses its comment and is split
 * into words; the first word picks the branch that fills a Step and decides whether its arguments
 * are acceptable. The helpers read numbers, paths, key names and modifiers and never write an
 * error text themselves: they report failure by their result, and the parser words the message.
 * The first bad line ends the parse, and steps read before it stay in the caller's vector.
 */
#include "headless/script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/host/host.h"

namespace runner {
namespace {

// Reads a whole decimal word within the given limits; `out` is left untouched on failure.
bool ParseNumber(const std::string& word, long minimum, long maximum, long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  long value = std::strtol(word.c_str(), &end, 10);
  // `end` must reach the terminator, so "12x" fails although strtol reads 12 from it.
  if (errno != 0 || *end != '\0' || value < minimum || value > maximum) return false;
  *out = value;
  return true;
}

// The rest of a line after its first word, trimmed: paths may hold spaces.
std::string RestOfLine(const std::string& line, const std::string& word) {
  // The first match is the verb itself, since the verb is the line's first word. An empty `word`
  // matches at 0, which leaves just the trimming.
  size_t at = line.find(word);
  std::string rest = line.substr(at + word.size());
  size_t first = rest.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // The carriage return goes too, so a path from a script with CRLF line ends does not carry it.
  size_t last = rest.find_last_not_of(" \t\r");
  return rest.substr(first, last - first + 1);
}

// Bits are ORed in, so order and repeats do not matter, and no words at all is a success. On an
// unknown word the bits already set remain.
bool ParseModifiers(const std::vector<std::string>& words, size_t from, unsigned* mods) {
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "cmd") *mods |= host::kModCmd;
    else if (w == "shift") *mods |= host::kModShift;
    else if (w == "option") *mods |= host::kModOption;
    else if (w == "control") *mods |= host::kModControl;
    else return false;
  }
  return true;
}

// A key's character: one byte, or a name for keys that have none.
bool ParseCharacter(const std::string& word, unsigned* c) {
  static const struct {
    const char* name;
    unsigned code;
  } kNames[] = {{"return", 13}, {"enter", 3}, {"escape", 27}, {"tab", 9}, {"space", 32}, {"backspace", 8},
                {"left", 28}, {"right", 29}, {"up", 30}, {"down", 31}, {"home", 1}, {"end", 4},
                {"pageup", 11}, {"pagedown", 12}, {"delete", 127}, {"f10", 0x6D10}};
  // A lone byte stands for itself: "a" gives 97. The unsigned cast keeps bytes above 127 from
  // being sign-extended. A space needs its name, because the line was split at white space.
  if (word.size() == 1) {
    *c = static_cast<unsigned char>(word[0]);
    return true;
  }
  for (const auto& n : kNames) {
    if (word == n.name) {
      *c = n.code;
      return true;
    }
  }
  return false;
}

}  // namespace

// Appends to `steps` without clearing it first.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    // The cut is made at the first `#` wherever it stands, so neither a path nor a key can contain
    // one.
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment lines yield no step but were already counted, so error messages match the
    // script's own numbering.
    if (w.empty()) continue;
    Step s{};
    s.line = lineNumber;
    const std::string& verb = w[0];
    bool ok = true;
    // Shared by the four pointer steps. It works on `s` and `ok` by reference; the limits are
    // those of a signed 16-bit coordinate.
    auto point = [&](StepKind kind) {
      long x = 0, y = 0;
      s.kind = kind;
      ok = w.size() == 3 && ParseNumber(w[1], -32768, 32767, &x) && ParseNumber(w[2], -32768, 32767, &y);
      s.x = int(x);
      s.y = int(y);
    };
    if (verb == "choose") {
      s.kind = StepKind::Choose;
      // Taken from the line, not from `w`, so that spaces inside the path survive.
      s.path = RestOfLine(line, verb);
      ok = !s.path.empty();
    } else if (verb == "cancel") {
      s.kind = StepKind::Cancel;
      ok = w.size() == 1;
    } else if (verb == "ticks") {
      s.kind = StepKind::Ticks;
      ok = w.size() == 2 && ParseNumber(w[1], 0, 100000000, &s.number);
    } else if (verb == "click") {
      point(StepKind::Click);
    } else if (verb == "down") {
      point(StepKind::Down);
    } else if (verb == "up") {
      point(StepKind::Up);
    } else if (verb == "move") {
      point(StepKind::Move);
    } else if (verb == "key" || verb == "autokey") {
      s.kind = verb == "key" ? StepKind::Key : StepKind::AutoKey;
      // The size test must come first, as it guards w[1]. Modifiers start at the third word and
      // may be absent.
      ok = w.size() >= 2 && ParseCharacter(w[1], &s.character) && ParseModifiers(w, 2, &s.modifiers);
    } else if (verb == "quit") {
      s.kind = StepKind::Quit;
      ok = w.size() == 1;
    } else if (verb == "capture" || verb == "capture-window") {
      s.kind = verb == "capture" ? StepKind::Capture : StepKind::CaptureWindow;
      s.path = RestOfLine(line, verb);
      ok = !s.path.empty();
    } else if (verb == "capture-every") {
      s.kind = StepKind::CaptureEvery;
      ok = w.size() == 3 && ParseNumber(w[1], 1, 1000000, &s.number);
      // The verb holds no digits, so the first match of w[1] is the number: "capture-every 10 out"
      // leaves " out", trimmed to "out".
      if (ok) s.path = RestOfLine(line.substr(line.find(w[1]) + w[1].size()), "");
    } else if (verb == "record") {
      s.kind = StepKind::Record;
      ok = w.size() == 3 && ParseNumber(w[2], 1, 3600, &s.number);
      // A single word, so unlike the other file steps this name cannot hold spaces.
      if (ok) s.path = w[1];
    } else if (verb == "expect-exit") {
      s.kind = StepKind::ExpectExit;
      ok = w.size() <= 2 && (w.size() == 1 || ParseNumber(w[1], 0, 255, &s.number));
      // Tells a bare `expect-exit` from `expect-exit 0`, which both leave `number` at 0.
      s.hasNumber = w.size() == 2;
    } else if (verb == "chooser") {
      s.kind = StepKind::Chooser;
      ok = w.size() == 2 && (w[1] == "drawn" || w[1] == "scripted");
      s.number = ok && w[1] == "drawn" ? 1 : 0;
    } else if (verb == "wheel") {
      s.kind = StepKind::Wheel;
      ok = w.size() == 2 && ParseNumber(w[1], -100, 100, &s.number) && s.number != 0;
    } else if (verb == "screen") {
      long width = 0, height = 0;
      s.kind = StepKind::Screen;
      ok = w.size() == 3 && ParseNumber(w[1], 320, 8192, &width) && ParseNumber(w[2], 240, 8192, &height);
      s.x = int(width);
      s.y = int(height);
    } else if (verb == "drop") {
      s.kind = StepKind::Drop;
      s.path = RestOfLine(line, verb);
      ok = !s.path.empty();
    } else {
      *error = "line " + std::to_string(lineNumber) + ": unknown step '" + verb + "'";
      return false;
    }
    // The branches share this check, so a step with bad arguments is never added.
    if (!ok) {
      *error = "line " + std::to_string(lineNumber) + ": cannot read '" + verb + "' step";
      return false;
    }
    steps->push_back(s);
  }
  return true;
}

}  // namespace runner
