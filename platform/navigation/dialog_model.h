// What the drawn chooser shows and how it answers keys and clicks, apart from any drawing, so
// that it can be driven on a plain folder. The listing, the places, the location field and the
// name order live in their own files; this holds the state, the selection and the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/navigation/collation.h"
#include "platform/navigation/dialog.h"
#include "platform/navigation/listing.h"
#include "platform/navigation/location.h"
#include "platform/navigation/places.h"
#include "platform/types/types.h"

namespace navigation {

// Whether a file can be opened, by a quick look (importers::Recognises).
typedef bool (*RecognisesProc)(const std::string& path);

// The dialog's geometry, in its content's coordinates.
struct ChooserLayout {
  Rect title;         // the folder's path, or the location field
  Rect places;        // the places, rows of rowHeight
  Rect list;          // the entries, rows of rowHeight, a scroll bar at its right
  Rect scrollBar;
  Rect preview;       // the selected file's picture and words about it
  Rect notice;        // two lines about a file that could not be opened
  Rect hint;          // a line of its own about what the chooser is for
  Rect cancelButton;
  Rect openButton;
  int rowHeight = 20;
  int visibleRows = 1;
};
ChooserLayout ChooserLayoutFor(int width, int height);
constexpr int kChooserWidth = 660;
// Said when the chooser comes back after a cancel.
constexpr const char* kCancelHint = "Rotalune needs a picture to animate. Choose one, or press Ctrl+Q to quit.";
constexpr int kChooserHeight = 480;
// The preview's picture box inside layout.preview.
Rect ChooserPreviewBox(const ChooserLayout& layout);

// PickFile: the host's own file picker was asked for (its place chosen); the dialog goes on.
enum class ChooserOutcome { Continue, Chosen, Cancelled, PickFile };

// The control keys go to, in Tab's order; the location field takes part only while it is open.
enum class ChooserFocus { Location, Places, List, Cancel, Open };

struct ChooserState {
  std::string folder;
  std::vector<ChooserEntry> entries;  // entries[0] is ".." below the root
  int selected = -1;                  // index into entries, -1 for none
  int top = 0;                        // first row shown
  int visibleRows = 1;
  std::string typed;                  // type-ahead so far, case folded UTF-8
  int64_t lastTypedNs = 0;
  TypeFilterProc passes = nullptr;
  const void* filterData = nullptr;
  TypeOfPathProc typeOf = nullptr;
  RecognisesProc recognises = nullptr;  // NULL: every file can be opened
  bool showHidden = false;
  // Until the user moves the selection it follows the listing: to `selectName` once read, else
  // to the first entry.
  bool userMoved = false;
  std::string selectName;
  std::unique_ptr<FolderReader, FolderReaderDeleter> reader;  // set while the folder is still being read
  // The location field: open while the user types a path.
  bool locationOpen = false;
  std::string location;               // UTF-8
  size_t locationCaret = 0;           // byte offsets into location; the selection lies between
  size_t locationAnchor = 0;
  // After an ambiguous Tab the list holds only the names starting with this.
  std::string listPrefix;
  // A line about a file that could not be opened, or empty; it goes at the user's next act.
  std::string notice;
  // Said after a cancel: what the chooser is for and the way out. It stays while the chooser is up.
  std::string hint;
  std::vector<ChooserPlace> places;
  int place = -1;                     // the place whose folder is shown, or -1
  ChooserFocus focus = ChooserFocus::List;
  int focusedPlace = 0;               // the place Up and Down move to while the places have focus
};

// Type-ahead starts over after this long without a key.
constexpr int64_t kTypeAheadResetNs = 1000000000;

// Whether the entry can be opened (folders always; files by a quick look, remembered).
bool ChooserEntryOpenable(const ChooserState& s, int index);
// The selected file's path, or "" when a folder or nothing is selected.
std::string ChooserSelectedFile(const ChooserState& s);
void ChooserSelect(ChooserState* s, int index);  // clamped; scrolls it into view
void ChooserScroll(ChooserState* s, int rows);    // moves the view, not the selection
// Return, a double-click or Open: enters the selected folder or chooses the selected file.
ChooserOutcome ChooserActivate(ChooserState* s, std::string* chosenPath);
void ChooserGoUp(ChooserState* s);
// A key press: `character` is the toolbox's character code (Mac Roman), `modifiers` kMod* bits.
ChooserOutcome ChooserKey(ChooserState* s, uint32_t character, uint16_t modifiers, int64_t nowNs,
                          std::string* chosenPath);
// Tab (`step` 1) and Shift+Tab (-1): focus to the next or previous control.
void ChooserMoveFocus(ChooserState* s, int step);
// Whether the Open button does something now.
bool ChooserCanOpen(const ChooserState& s);

// The selection after the entries changed: the user's stays on its entry; otherwise it follows
// the listing to selectName, else the first entry.
void ChooserReselect(ChooserState* s, const std::string& selectedName, bool selectedFolder, bool hadSelection);
void ChooserScrollIntoView(ChooserState* s);
// The entry's index by name, or -1.
int ChooserIndexOf(const ChooserState& s, const std::string& name, bool isFolder);
// The first entry below "..", or -1.
int ChooserFirstEntry(const ChooserState& s);

// The entry under a point of the content, or -1.
int ChooserRowAt(const ChooserState& s, const ChooserLayout& layout, int x, int y);
// The place under a point, or -1.
int ChooserPlaceAt(const ChooserState& s, const ChooserLayout& layout, int x, int y);
// Shows a place's folder.
void ChooserOpenPlace(ChooserState* s, int index);
bool InRect(const Rect& r, int x, int y);

// The scroll bar's thumb, or an empty rect when everything fits.
Rect ChooserThumb(const ChooserState& s, const ChooserLayout& layout);

// UTF-8 of one toolbox character code (Mac Roman; above 0xFF, Unicode).
std::string Utf8OfMacRoman(uint32_t character);

}  // namespace navigation
