/*
 * Keeps the file chooser's state and answers keys and hit tests on it, without painting. Keys
 * enter at ChooserKey, which picks a handler by focus and mostly ends in ChooserSelect,
 * ChooserGoUp or ChooserActivate; the ChooserOutcome it returns tells the caller whether to go on,
 * cancel, take the chosen path or show the host's picker. Folder changes go through
 * ChooserShowFolder. The selection is an index into `entries`, so once that list changes
 * ChooserReselect has to find the entry again by name. Hit tests and the scroll thumb combine a
 * ChooserLayout with the state's `top`, so they need the same layout the content was painted with.
 */
#include "platform/navigation/dialog_model.h"


#include <algorithm>
#include <cstdlib>

#include "platform/chrome/chrome.h"
#include "platform/host/host.h"
#include "platform/navigation/collation.h"

namespace navigation {
namespace {

// Selects the first entry in list order whose folded key starts with the letters typed so far. A
// letter within the reset time extends the search, a later one starts afresh. When nothing
// matches, the selection stays but the letters are kept, so the next one still extends them. ".."
// is skipped and cannot be reached by typing.
void TypeAhead(ChooserState* s, uint32_t character, int64_t nowNs) {
  if (s->typed.empty() || nowNs - s->lastTypedNs > kTypeAheadResetNs) s->typed.clear();
  s->lastTypedNs = nowNs;
  s->typed += Folded(Utf8OfMacRoman(character));
  for (size_t i = 0; i < s->entries.size(); ++i) {
    if (IsUpEntry(s->entries[i])) continue;
    if (s->entries[i].key.rfind(s->typed, 0) == 0) {
      ChooserSelect(s, int(i));
      return;
    }
  }
}


}  // namespace

// Moves `top` as little as possible: with 17 rows, `top` 0 and entry 20 selected, it becomes 20 -
// 17 + 1 = 4, which puts the entry on the last row.
void ChooserScrollIntoView(ChooserState* s) {
  int n = int(s->entries.size());
  int rows = std::max(1, s->visibleRows);
  if (s->selected >= 0) {
    if (s->selected < s->top) s->top = s->selected;
    if (s->selected >= s->top + rows) s->top = s->selected - rows + 1;
  }
  // Needed even without a selection: a list that has shrunk must not leave `top` past its last
  // full page.
  s->top = std::clamp(s->top, 0, std::max(0, n - rows));
}


// The entry's index by name, or -1.
int ChooserIndexOf(const ChooserState& s, const std::string& name, bool isFolder) {
  // The binary search works only while `entries` is sorted by EntryBefore, so the probe is built
  // by MakeEntry to get the same sort key as a listed entry.
  ChooserEntry probe = MakeEntry(name, isFolder);
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), probe, EntryBefore);
  if (it != s.entries.end() && it->name == name && it->isFolder == isFolder) return int(it - s.entries.begin());
  // A name may sort as either kind; look for the other one too.
  probe.isFolder = !isFolder;
  it = std::lower_bound(s.entries.begin(), s.entries.end(), probe, EntryBefore);
  if (it != s.entries.end() && it->name == name) return int(it - s.entries.begin());
  return -1;
}

int ChooserFirstEntry(const ChooserState& s) {
  if (s.entries.empty()) return -1;
  // A folder that holds nothing but ".." gives 0, so there is still something to select.
  if (IsUpEntry(s.entries[0])) return s.entries.size() > 1 ? 1 : 0;
  return 0;
}

// After the entries changed: the user's selection stays on its entry; otherwise it follows the
// listing to the name asked for, else the first entry.
void ChooserReselect(ChooserState* s, const std::string& selectedName, bool selectedFolder, bool hadSelection) {
  // `selectedName` and `selectedFolder` must be taken before the entries change, as `selected` may
  // by now point at another entry. The index is set directly and not through ChooserSelect, which
  // would mark the selection as the user's and stop it following the listing.
  int index = -1;
  if (s->userMoved && hadSelection) index = ChooserIndexOf(*s, selectedName, selectedFolder);
  if (!s->userMoved) {
    if (!s->selectName.empty()) index = ChooserIndexOf(*s, s->selectName, true);
    if (index < 0) index = ChooserFirstEntry(*s);
  }
  // The user's entry is gone: keep the same row, or the last one if the list is now shorter. An
  // empty list gives -1.
  if (s->userMoved && index < 0 && hadSelection) index = std::min(s->selected, int(s->entries.size()) - 1);
  s->selected = index;
  ChooserScrollIntoView(s);
}

// Rect's fields run top, left, bottom, right. The columns are fixed at both sides and the list
// takes the width left over: at 660 wide the places span 12 to 156, the list 166 to 448 and the
// preview 458 to 648.
ChooserLayout ChooserLayoutFor(int width, int height) {
  ChooserLayout l;
  l.rowHeight = 20;
  const int margin = 12;
  const int placesW = 144, previewW = 190;
  l.title = Rect{SInt16(margin), SInt16(margin + placesW + 10), SInt16(margin + 24), SInt16(width - margin)};
  const int buttonH = 28, buttonW = 92;
  int buttonsTop = height - 14 - buttonH;
  int listTop = margin + 34;
  // Whole rows only, plus a one-pixel frame above and below.
  // The hint's line sits between the list and the buttons.
  const int hintH = 20;
  // At a height of 480 the buttons start at 438 and the list at 46, so (438 - 14 - 20 - 46 - 2) /
  // 20 gives 17 rows, and the list ends at 388.
  int rows = std::max(1, (buttonsTop - 14 - hintH - listTop - 2) / l.rowHeight);
  l.visibleRows = rows;
  int listBottom = listTop + rows * l.rowHeight + 2;
  l.places = Rect{SInt16(listTop), SInt16(margin), SInt16(listBottom), SInt16(margin + placesW)};
  int listLeft = l.places.right + 10;
  int previewLeft = width - margin - previewW;
  l.list = Rect{SInt16(listTop), SInt16(listLeft), SInt16(listBottom), SInt16(previewLeft - 10)};
  l.scrollBar = Rect{l.list.top, SInt16(l.list.right - 15), l.list.bottom, l.list.right};
  l.preview = Rect{SInt16(listTop), SInt16(previewLeft), SInt16(listBottom), SInt16(width - margin)};
  l.openButton = Rect{SInt16(buttonsTop), SInt16(width - margin - buttonW), SInt16(buttonsTop + buttonH),
                      SInt16(width - margin)};
  l.cancelButton = Rect{SInt16(buttonsTop), SInt16(l.openButton.left - 10 - buttonW), SInt16(buttonsTop + buttonH),
                        SInt16(l.openButton.left - 10)};
  // Two lines beside the buttons, a little taller than they are.
  l.notice = Rect{SInt16(buttonsTop - 4), SInt16(margin), SInt16(buttonsTop + buttonH + 6), SInt16(l.cancelButton.left - 12)};
  l.hint = Rect{SInt16(listBottom + 4), SInt16(margin), SInt16(listBottom + 4 + hintH), SInt16(width - margin)};
  return l;
}

Rect ChooserPreviewBox(const ChooserLayout& l) {
  // A square box at the top of the pane; the words go below it.
  int w = l.preview.right - l.preview.left - 16;
  return Rect{SInt16(l.preview.top + 8), SInt16(l.preview.left + 8), SInt16(l.preview.top + 8 + w),
              SInt16(l.preview.left + 8 + w)};
}


bool ChooserEntryOpenable(const ChooserState& s, int index) {
  if (index < 0 || index >= int(s.entries.size())) return false;
  const ChooserEntry& e = s.entries[size_t(index)];
  // Folders are answered before the recogniser is asked, so it only ever gets files.
  if (e.isFolder) return true;
  if (!s.recognises) return true;
  // A negative `openable` means not asked yet. The answer is stored in the entry, so the many
  // callers of this function cost one look at each file.
  if (e.openable < 0) e.openable = s.recognises(JoinPath(s.folder, e.name)) ? 1 : 0;
  return e.openable == 1;
}

std::string ChooserSelectedFile(const ChooserState& s) {
  if (s.selected < 0 || s.selected >= int(s.entries.size())) return std::string();
  const ChooserEntry& e = s.entries[size_t(s.selected)];
  if (e.isFolder) return std::string();
  return JoinPath(s.folder, e.name);
}

// Each call counts as the user's own move, after which ChooserReselect no longer follows
// `selectName`. Out-of-range indexes are clamped, so callers may pass `selected` - 1 or + 1
// unchecked and the selection stops at the ends without wrapping.
void ChooserSelect(ChooserState* s, int index) {
  s->userMoved = true;
  s->notice.clear();
  if (s->entries.empty()) {
    s->selected = -1;
    return;
  }
  s->selected = std::clamp(index, 0, int(s->entries.size()) - 1);
  ChooserScrollIntoView(s);
}

void ChooserScroll(ChooserState* s, int rows) {
  int n = int(s->entries.size());
  s->top = std::clamp(s->top + rows, 0, std::max(0, n - std::max(1, s->visibleRows)));
}

void ChooserGoUp(ChooserState* s) {
  s->notice.clear();
  if (s->folder == "/") return;
  // The last part of the path, "share" for "/usr/share", is passed on so that the folder just left
  // can be selected in its parent.
  std::string from = s->folder.substr(s->folder.rfind('/') + 1);
  ChooserShowFolder(s, ParentFolder(s->folder), from);
}

bool ChooserCanOpen(const ChooserState& s) { return ChooserEntryOpenable(s, s.selected); }

ChooserOutcome ChooserActivate(ChooserState* s, std::string* chosenPath) {
  s->notice.clear();
  // Also covers no selection, as index -1 is not openable.
  if (!ChooserCanOpen(*s)) return ChooserOutcome::Continue;
  const ChooserEntry e = s->entries[size_t(s->selected)];
  // Tested before `isFolder`, so that ".." goes through ChooserGoUp and the folder left is
  // remembered, instead of being joined to the path.
  if (IsUpEntry(e)) {
    ChooserGoUp(s);
  } else if (e.isFolder) {
    ChooserShowFolder(s, JoinPath(s->folder, e.name));
  } else {
    if (chosenPath) *chosenPath = JoinPath(s->folder, e.name);
    return ChooserOutcome::Chosen;
  }
  return ChooserOutcome::Continue;
}

// The order of the tests matters: shortcuts that work under any focus come first, then Tab, the
// location field, Escape, the focused button or places, and last the list. `chosenPath` is
// meaningful only when Chosen is returned.
ChooserOutcome ChooserKey(ChooserState* s, uint32_t character, uint16_t modifiers, int64_t nowNs,
                          std::string* chosenPath) {
  bool cmd = (modifiers & (host::kModCmd | host::kModControl)) != 0;
  bool option = (modifiers & host::kModOption) != 0;
  int n = int(s->entries.size());
  // One row less than a page, so a row of the old view stays visible as a landmark.
  int page = std::max(1, s->visibleRows - 1);
  if (cmd && character == '.') return ChooserOutcome::Cancelled;
  // A message answers what the user did last; whatever they do next takes it away.
  s->notice.clear();
  if (cmd && (character == 'l' || character == 'L')) {
    // The root already ends in a slash; adding one would give "//".
    ChooserOpenLocation(s, s->folder == "/" ? "/" : s->folder + "/", true);
    return ChooserOutcome::Continue;
  }
  if (cmd && (character == 'h' || character == 'H')) {
    s->showHidden = !s->showHidden;
    ChooserRelist(s);
    return ChooserOutcome::Continue;
  }
  if (character == 9 && !cmd) {
    bool back = (modifiers & host::kModShift) != 0;
    // In the field Tab completes while there is something to complete, as desktop fields do.
    if (!back && s->locationOpen && s->focus == ChooserFocus::Location &&
        CompleteLocationFully(s->location, s->folder, std::getenv("HOME")).candidates > 0)
      return ChooserLocationKey(s, character, modifiers, chosenPath);
    ChooserMoveFocus(s, back ? -1 : 1);
    return ChooserOutcome::Continue;
  }
  if (s->locationOpen && s->focus == ChooserFocus::Location) {
    ChooserOutcome outcome = ChooserLocationKey(s, character, modifiers, chosenPath);
    // The field can close itself while handling the key, and focus must not stay on a control that
    // is no longer there.
    if (!s->locationOpen) s->focus = ChooserFocus::List;
    return outcome;
  }
  // With the field open but focus elsewhere, the first Escape closes the field and the next one
  // cancels.
  if (character == 27) {
    if (!s->locationOpen) return ChooserOutcome::Cancelled;
    s->locationOpen = false;
    if (s->focus == ChooserFocus::Location) s->focus = ChooserFocus::List;
    return ChooserOutcome::Continue;
  }
  // The buttons and the places return from their cases for every key, so type-ahead and the list's
  // arrows below do not act while one of them has focus.
  switch (s->focus) {
    case ChooserFocus::Cancel:
      if (character == 13 || character == 3 || character == ' ') return ChooserOutcome::Cancelled;
      return ChooserOutcome::Continue;
    case ChooserFocus::Open:
      if (character == 13 || character == 3 || character == ' ') return ChooserActivate(s, chosenPath);
      return ChooserOutcome::Continue;
    case ChooserFocus::Places: {
      int count = int(s->places.size());
      // Keeps `focusedPlace` from indexing an empty list below.
      if (count == 0) return ChooserOutcome::Continue;
      if (character == 13 || character == 3 || character == ' ') {
        // The place with no folder is the host's own picker.
        if (s->places[size_t(s->focusedPlace)].path.empty()) return ChooserOutcome::PickFile;
        ChooserOpenPlace(s, s->focusedPlace);
        // Set again after the folder change, so the arrows go on moving among the places.
        s->focus = ChooserFocus::Places;
      } else if (character == 30) {
        s->focusedPlace = std::max(0, s->focusedPlace - 1);
      } else if (character == 31) {
        s->focusedPlace = std::min(count - 1, s->focusedPlace + 1);
      } else if (character == 1) {
        s->focusedPlace = 0;
      } else if (character == 4) {
        s->focusedPlace = count - 1;
      }
      return ChooserOutcome::Continue;
    }
    default: break;
  }
  // These two start a path and so never reach type-ahead, not even in the middle of a name.
  if (!cmd && (character == '/' || character == '~')) {
    ChooserOpenLocation(s, std::string(1, char(character)), false);
    return ChooserOutcome::Continue;
  }
  // Space chooses as Return does, unless it is part of a name being typed.
  if (character == ' ' && !cmd && (s->typed.empty() || nowNs - s->lastTypedNs > kTypeAheadResetNs))
    return ChooserActivate(s, chosenPath);
  switch (character) {
    case 27: return ChooserOutcome::Cancelled;
    case 13:
    case 3: return ChooserActivate(s, chosenPath);
    case 30:  // up
      // With nothing selected, Up starts at the last entry and Down at the first. In an empty list
      // n - 1 is -1, which ChooserSelect turns into no selection.
      if (cmd || option) ChooserGoUp(s);
      else ChooserSelect(s, s->selected < 0 ? n - 1 : s->selected - 1);
      break;
    case 31:  // down
      if (cmd) return ChooserActivate(s, chosenPath);
      ChooserSelect(s, s->selected < 0 ? 0 : s->selected + 1);
      break;
    case 28:  // left
      ChooserGoUp(s);
      break;
    case 29:  // right: into the selected folder
      // A selected file is ignored here, so Right can never choose one and end the dialog.
      if (ChooserCanOpen(*s) && s->entries[size_t(s->selected)].isFolder) return ChooserActivate(s, chosenPath);
      break;
    case 1: ChooserSelect(s, 0); break;
    case 4: ChooserSelect(s, n - 1); break;
    case 11: ChooserSelect(s, s->selected < 0 ? 0 : s->selected - page); break;
    case 12: ChooserSelect(s, s->selected < 0 ? 0 : s->selected + page); break;
    case 8:
      // Backspace goes up, unless it takes back a letter of a search being typed.
      if (!s->typed.empty() && nowNs - s->lastTypedNs <= kTypeAheadResetNs) s->typed.clear();
      else ChooserGoUp(s);
      break;
    case 127: s->typed.clear(); break;
    default:
      // Codes below 32 are control keys, not letters.
      if (!cmd && character >= 32) TypeAhead(s, character, nowNs);
      break;
  }
  return ChooserOutcome::Continue;
}

void ChooserMoveFocus(ChooserState* s, int step) {
  static const ChooserFocus kOrder[] = {ChooserFocus::Location, ChooserFocus::Places, ChooserFocus::List,
                                        ChooserFocus::Cancel, ChooserFocus::Open};
  const int n = int(sizeof kOrder / sizeof kOrder[0]);
  int at = 0;
  while (at < n && kOrder[at] != s->focus) ++at;
  for (int i = 0; i < n; ++i) {
    // Adding `n` keeps the remainder from going negative: from index 0 a step of -1 gives (0 - 1 +
    // 5) % 5 = 4, the Open button.
    at = (at + step + n) % n;
    ChooserFocus f = kOrder[at];
    // Controls that cannot act are passed over. The list and Cancel have no such test, so the loop
    // always finds somewhere to stop.
    if (f == ChooserFocus::Location && !s->locationOpen) continue;
    if (f == ChooserFocus::Places && s->places.empty()) continue;
    if (f == ChooserFocus::Open && !ChooserCanOpen(*s)) continue;
    s->focus = f;
    // Starts at the place whose folder is shown, or else at the one focused last, clamped because
    // the places may be fewer now.
    if (f == ChooserFocus::Places) s->focusedPlace = std::clamp(s->place >= 0 ? s->place : s->focusedPlace, 0,
                                                                int(s->places.size()) - 1);
    return;
  }
}

bool InRect(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The scroll bar's strip does not count as a row. With the list at 46 and `top` 4, a click at y 87
// is (87 - 47) / 20 = 2 rows down, entry 6; the extra pixel is the frame.
int ChooserRowAt(const ChooserState& s, const ChooserLayout& layout, int x, int y) {
  if (x < layout.list.left || x >= layout.scrollBar.left) return -1;
  int rowsTop = layout.list.top + 1;
  if (y < rowsTop || y >= rowsTop + layout.visibleRows * layout.rowHeight) return -1;
  int row = s.top + (y - rowsTop) / layout.rowHeight;
  return row < int(s.entries.size()) ? row : -1;
}

int ChooserPlaceAt(const ChooserState& s, const ChooserLayout& layout, int x, int y) {
  if (!InRect(layout.places, x, y)) return -1;
  // Unlike the entries the places do not scroll, so no `top` is added.
  int row = (y - layout.places.top - 1) / layout.rowHeight;
  return row >= 0 && row < int(s.places.size()) ? row : -1;
}

void ChooserOpenPlace(ChooserState* s, int index) {
  s->notice.clear();
  if (index < 0 || index >= int(s->places.size())) return;
  // If the folder cannot be shown, the location field stays open with what was typed.
  if (ChooserShowFolder(s, s->places[size_t(index)].path)) s->locationOpen = false;
}

Rect ChooserThumb(const ChooserState& s, const ChooserLayout& layout) {
  int n = int(s.entries.size());
  int rows = std::max(1, layout.visibleRows);
  // This also guarantees that n - rows below is not zero.
  if (n <= rows) return Rect{0, 0, 0, 0};
  int trackTop = layout.scrollBar.top + 1, trackH = layout.scrollBar.bottom - layout.scrollBar.top - 2;
  int thumbH = std::max(16, trackH * rows / n);
  // The thumb's free travel is spread over the possible values of `top`, so the last page puts it
  // exactly at the track's end. With 100 entries, 17 rows and a track of 340, the thumb is 57 high
  // and travels 283 while `top` goes from 0 to 83.
  int y = trackTop + (trackH - thumbH) * s.top / (n - rows);
  return Rect{SInt16(y), SInt16(layout.scrollBar.left + 2), SInt16(y + thumbH), SInt16(layout.scrollBar.right - 2)};
}

std::string Utf8OfMacRoman(uint32_t character) {
  if (character == 0) return std::string();
  // Codes up to 0xFF are always read as Mac Roman, so é is 0x8E here and not its Unicode value
  // 0xE9. Only larger ones, such as 0x142 for ł, are taken as code points.
  if (character <= 0xFF) {
    unsigned char byte = static_cast<unsigned char>(character);
    return chrome::MacRomanToUtf8(&byte, 1);
  }
  // Hosts pass characters Mac Roman lacks as Unicode.
  if (character > 0x10FFFF) return std::string();
  return chrome::Utf8OfCodePoint(character);
}

}  // namespace navigation
