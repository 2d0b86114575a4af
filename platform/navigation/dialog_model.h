// What the drawn chooser shows and how it answers keys and clicks, apart from any drawing, so
// that it can be driven on a plain folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/navigation/dialog.h"
#include "platform/types/types.h"

namespace navigation {

// The file type of a path (the Files layer's reading of its name).
typedef OSType (*TypeOfPathProc)(const std::string& path);

// Whether a file can be opened, by a quick look (importers::Recognises).
typedef bool (*RecognisesProc)(const std::string& path);

struct ChooserEntry {
  std::string name;  // as the folder holds it (bytes, normally UTF-8); ".." for the way up
  bool isFolder = false;
  std::string key;   // the name as it sorts: case folded, accents dropped
  mutable int8_t openable = -1;  // files: 1 recognised, 0 not, -1 not looked at yet
};

// Folders first, then the files that `passes` accepts, each group in name order (case folded,
// numbers by value); hidden entries are left out unless `hidden`. No "..". False when the folder
// cannot be read.
bool ListFolder(const std::string& folder, TypeFilterProc passes, const void* filterData, TypeOfPathProc typeOf,
                std::vector<ChooserEntry>* entries, bool hidden = false);

// Orders names as the list shows them.
bool NameBefore(const std::string& a, const std::string& b);

// The folder above `path` ("/" stays "/").
std::string ParentFolder(const std::string& path);
// `folder`/`name`, with no doubled separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// Where the chooser opens the first time: the user's pictures folder ($XDG_PICTURES_DIR, else the
// one user-dirs.dirs names, else ~/Pictures), else the home folder, else "/". Arguments are the
// environment's values (NULL when unset).
std::string PicturesFolder(const char* xdgPicturesDir, const char* xdgConfigHome, const char* home);

// A place in the list beside the files.
struct ChooserPlace {
  std::string label;  // UTF-8
  std::string path;
};

// The places, in the order shown: Home, the XDG user folders that exist (Pictures, Desktop,
// Documents, Downloads), the sample pictures, mounted volumes (/media/USER/*, /run/media/USER/*)
// and `visited` folders not listed already. Arguments are the environment's values (NULL when
// unset); `exe` is the running executable's path; `mediaRoots` the mount folders to look in.
std::vector<ChooserPlace> ChooserPlaces(const char* home, const char* xdgConfigHome, const std::string& exe,
                                        const std::vector<std::string>& mediaRoots,
                                        const std::vector<std::string>& visited);
// The folder user-dirs.dirs names for `key` ("XDG_DESKTOP_DIR"), or "" (unset, or the home
// folder, which is how a folder is turned off).
std::string UserDir(const std::string& configHome, const std::string& home, const std::string& key);
// The sample pictures beside an executable: <exe>/../share/rotalune installed, the source tree's
// data/ when it runs from a build tree; "" when neither is there.
std::string SampleFolder(const std::string& exe);

// The dialog's geometry, in its content's coordinates.
struct ChooserLayout {
  Rect title;         // the folder's path, or the location field
  Rect places;        // the places, rows of rowHeight
  Rect list;          // the entries, rows of rowHeight, a scroll bar at its right
  Rect scrollBar;
  Rect preview;       // the selected file's picture and words about it
  Rect notice;        // a line about a file that could not be opened
  Rect cancelButton;
  Rect openButton;
  int rowHeight = 20;
  int visibleRows = 1;
};
ChooserLayout ChooserLayoutFor(int width, int height);
constexpr int kChooserWidth = 660;
constexpr int kChooserHeight = 480;
// The preview's picture box inside layout.preview.
Rect ChooserPreviewBox(const ChooserLayout& layout);

// A folder being read a batch at a time (opaque).
struct FolderReader;
struct FolderReaderDeleter {
  void operator()(FolderReader* r) const;
};

enum class ChooserOutcome { Continue, Chosen, Cancelled };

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
  std::string notice;                 // a line about a file that could not be opened, or empty
  std::vector<ChooserPlace> places;
  int place = -1;                     // the place whose folder is shown, or -1
};

// Type-ahead starts over after this long without a key.
constexpr int64_t kTypeAheadResetNs = 1000000000;

// Shows `folder`; the selection goes to the entry named `select`, if there is one, else to the
// first entry. False, with nothing changed, when the folder cannot be read. The folder is read
// whole unless `budgetNs` is given: then what can be read in about that long is shown and the
// rest follows through ChooserContinueListing.
bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select = std::string(),
                       int64_t budgetNs = -1);
// Reads more of the folder for about `budgetNs` (-1: to the end); true when entries were added.
bool ChooserContinueListing(ChooserState* s, int64_t budgetNs);
bool ChooserListing(const ChooserState& s);  // still reading
// Takes a change to the shown folder: `name` appeared (or changed) or went away.
void ChooserEntryChanged(ChooserState* s, const std::string& name, bool gone);
// Lists the shown folder again, keeping the selection (hidden files shown or not).
void ChooserRelist(ChooserState* s);
// Whether the entry can be opened (folders always; files by a quick look, remembered).
bool ChooserEntryOpenable(const ChooserState& s, int index);
// The selected file's path, or "" when a folder or nothing is selected.
std::string ChooserSelectedFile(const ChooserState& s);
// `~` and `~/...` expanded with `home`; a relative path taken from `folder`.
std::string ExpandLocation(const std::string& typed, const std::string& folder, const char* home);
// Tab in the location field: the longest completion of its last part among the folder's entries;
// a single folder gets its "/". The text as it was when nothing completes.
std::string CompleteLocation(const std::string& typed, const std::string& folder, const char* home);
void ChooserSelect(ChooserState* s, int index);  // clamped; scrolls it into view
void ChooserScroll(ChooserState* s, int rows);    // moves the view, not the selection
// Return, a double-click or Open: enters the selected folder or chooses the selected file.
ChooserOutcome ChooserActivate(ChooserState* s, std::string* chosenPath);
void ChooserGoUp(ChooserState* s);
// A key press: `character` is the toolbox's character code (Mac Roman), `modifiers` kMod* bits.
ChooserOutcome ChooserKey(ChooserState* s, uint32_t character, uint16_t modifiers, int64_t nowNs,
                          std::string* chosenPath);
// Whether the Open button does something now.
bool ChooserCanOpen(const ChooserState& s);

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
