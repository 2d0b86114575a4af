/*
 * Edits the path typed in the location field, completes its last part and acts on it.
 * ChooserLocationKey takes the keys: editing ones change the text, caret and anchor in
 * ChooserState, Tab asks CompleteLocationFully, and Return shows a folder or hands back a file.
 * Completion and Return both resolve the text through ExpandLocation, so they agree on what it
 * means. Caret and anchor are byte offsets, and the selection is what lies between them.
 */
#include "platform/navigation/location.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/host.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/listing.h"
#include "platform/navigation/places.h"

namespace navigation {

// "~/x" with home "/h" gives "/h/x": only the tilde is cut, so its slash joins the two. "~name",
// or "~" when no home is known, counts as an ordinary name in `folder`. Empty text means the
// folder itself.
std::string ExpandLocation(const std::string& typed, const std::string& folder, const char* home) {
  std::string path = typed;
  std::string homeDir = HomeOf(home);
  if (!homeDir.empty() && (path == "~" || path.rfind("~/", 0) == 0)) path = homeDir + path.substr(1);
  if (path.empty()) return folder;
  if (path.front() != '/') path = JoinPath(folder, path);
  return path;
}

LocationCompletion CompleteLocationFully(const std::string& typed, const std::string& folder, const char* home) {
  LocationCompletion c;
  c.text = typed;
  std::string expanded = ExpandLocation(typed, folder, home);
  size_t slash = typed.rfind('/');
  // A home path need not end in "~", so the cut by length below would not work for this text.
  if (typed == "~") {
    if (IsFolderPath(expanded)) c.text = typed + "/";
    return c;
  }
  // The expanded path ends in the typed part, so cutting that many bytes leaves the folder:
  // "src/ma" in "/w" expands to "/w/src/ma", and dropping "ma" leaves "/w/src/".
  std::string typedPart = slash == std::string::npos ? typed : typed.substr(slash + 1);
  std::string within = expanded.substr(0, expanded.size() - typedPart.size());
  if (within.empty()) within = "/";
  std::vector<ChooserEntry> entries;
  if (!ListFolder(within, nullptr, nullptr, nullptr, &entries, !typedPart.empty() && typedPart[0] == '.'))
    return c;
  std::string common;
  bool isFolder = false;
  // common shrinks to what the matches share: "main.c" and "main.h" leave "main.". A second match
  // clears isFolder, because an ambiguous part gets no slash.
  for (const ChooserEntry& e : entries) {
    if (e.name.rfind(typedPart, 0) != 0) continue;
    if (c.candidates == 0) {
      common = e.name;
      isFolder = e.isFolder;
    } else {
      size_t n = 0;
      while (n < common.size() && n < e.name.size() && common[n] == e.name[n]) ++n;
      common.resize(n);
      isFolder = false;
    }
    ++c.candidates;
  }
  if (c.candidates == 0) return c;
  c.text = typed.substr(0, typed.size() - typedPart.size()) + common;
  if (isFolder) c.text += "/";
  c.folder = NormalizedPath(within);
  c.prefix = typedPart;
  return c;
}

std::string CompleteLocation(const std::string& typed, const std::string& folder, const char* home) {
  return CompleteLocationFully(typed, folder, home).text;
}

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character boundary before or after `at`.
size_t PreviousBoundary(const std::string& text, size_t at) {
  // A step passes over UTF-8 continuation bytes: in "aé", 3 bytes long, going back from 3 lands on
  // 1, not inside the é.
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(text[at])) --at;
  return at;
}
size_t NextBoundary(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && IsContinuation(text[at])) ++at;
  return at;
}

// Words of a path are what lies between separators, so Ctrl+W takes back one folder's name.
bool IsWordBreak(char c) { return c == '/' || c == ' ' || c == '.' || c == '-' || c == '_'; }
// Breaks are skipped first, then the word: in "/usr/local/" from 11 this goes to 10, then to 5, so
// deleting back leaves "/usr/".
size_t PreviousWord(const std::string& text, size_t at) {
  while (at > 0 && IsWordBreak(text[at - 1])) --at;
  while (at > 0 && !IsWordBreak(text[at - 1])) --at;
  return at;
}
size_t NextWord(const std::string& text, size_t at) {
  while (at < text.size() && IsWordBreak(text[at])) ++at;
  while (at < text.size() && !IsWordBreak(text[at])) ++at;
  return at;
}

// Needs from <= to, as the difference is unsigned, and from within the text. Caret and anchor end
// together after the new text, so no selection remains.
void Replace(ChooserState* s, size_t from, size_t to, const std::string& with) {
  s->location.replace(from, to - from, with);
  s->locationCaret = s->locationAnchor = from + with.size();
}

// Deletes the selection, else the text between the caret and `other`.
void DeleteTo(ChooserState* s, size_t other) {
  size_t from = std::min(s->locationCaret, s->locationAnchor), to = std::max(s->locationCaret, s->locationAnchor);
  if (from == to) {
    from = std::min(s->locationCaret, other);
    to = std::max(s->locationCaret, other);
  }
  Replace(s, from, to, std::string());
}

void MoveTo(ChooserState* s, size_t at, bool extend) {
  s->locationCaret = std::min(at, s->location.size());
  if (!extend) s->locationAnchor = s->locationCaret;
}

}  // namespace

void ChooserOpenLocation(ChooserState* s, const std::string& text, bool selected) {
  s->locationOpen = true;
  s->focus = ChooserFocus::Location;
  s->location = text;
  s->locationCaret = text.size();
  s->locationAnchor = selected ? 0 : text.size();
}

ChooserOutcome ChooserLocationKey(ChooserState* s, uint32_t character, uint16_t modifiers, std::string* chosenPath) {
  const char* home = std::getenv("HOME");
  bool cmd = (modifiers & (host::kModCmd | host::kModControl)) != 0;
  bool shift = (modifiers & host::kModShift) != 0;
  bool word = cmd || (modifiers & host::kModOption) != 0;
  size_t caret = s->locationCaret, from = std::min(caret, s->locationAnchor), to = std::max(caret, s->locationAnchor);
  // Combinations not handled here go on to the second switch, so a modified arrow key still
  // reaches the word moves.
  if (cmd) {
    switch (character) {
      case 'a': case 'A': s->locationAnchor = 0; s->locationCaret = s->location.size(); return ChooserOutcome::Continue;
      case 'u': case 'U': Replace(s, 0, caret, std::string()); return ChooserOutcome::Continue;
      case 'w': case 'W':
      case 8: DeleteTo(s, PreviousWord(s->location, caret)); return ChooserOutcome::Continue;
      case 127: DeleteTo(s, NextWord(s->location, caret)); return ChooserOutcome::Continue;
      default: break;
    }
  }
  switch (character) {
    case 27: s->locationOpen = false; return ChooserOutcome::Continue;
    case 9: {
      LocationCompletion c = CompleteLocationFully(s->location, s->folder, home);
      // The list is narrowed only when Tab can add nothing; a Tab that lengthens the text just
      // updates the field.
      if (c.candidates > 1 && c.text == s->location) {
        // Nothing more in common: the candidates are what the list shows.
        if (ChooserShowFolder(s, c.folder)) ChooserLimitListing(s, c.prefix);
      }
      ChooserOpenLocation(s, c.text, false);
      return ChooserOutcome::Continue;
    }
    case 8: DeleteTo(s, PreviousBoundary(s->location, caret)); return ChooserOutcome::Continue;
    case 127: DeleteTo(s, NextBoundary(s->location, caret)); return ChooserOutcome::Continue;
    case 28:
      // With a selection and no Shift, the caret goes to the selection's near edge instead of
      // stepping on from where it was.
      if (!shift && from != to) MoveTo(s, from, false);
      else MoveTo(s, word ? PreviousWord(s->location, caret) : PreviousBoundary(s->location, caret), shift);
      return ChooserOutcome::Continue;
    case 29:
      if (!shift && from != to) MoveTo(s, to, false);
      else MoveTo(s, word ? NextWord(s->location, caret) : NextBoundary(s->location, caret), shift);
      return ChooserOutcome::Continue;
    case 1: MoveTo(s, 0, shift); return ChooserOutcome::Continue;
    case 4: MoveTo(s, s->location.size(), shift); return ChooserOutcome::Continue;
    case 13:
    case 3: {
      std::string path = ExpandLocation(s->location, s->folder, home);
      if (IsFolderPath(path)) {
        // If the folder cannot be opened, the field stays open for correction and the notice says
        // why.
        if (ChooserShowFolder(s, path)) s->locationOpen = false;
        return ChooserOutcome::Continue;
      }
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s->notice = "There is no file or folder at " + DisplayName(path) + ".";
        return ChooserOutcome::Continue;
      }
      if (s->recognises && !s->recognises(path)) {
        s->notice = QuotedName(path) + " is not a picture Rotalune can open.";
        return ChooserOutcome::Continue;
      }
      s->locationOpen = false;
      if (chosenPath) *chosenPath = NormalizedPath(path);
      return ChooserOutcome::Chosen;
    }
    default:
      // Typing replaces the selection, or inserts when from equals to. Unhandled shortcuts and
      // control codes add no text.
      if (!cmd && character >= 32 && character != 127) Replace(s, from, to, Utf8OfMacRoman(character));
      return ChooserOutcome::Continue;
  }
}

}  // namespace navigation
