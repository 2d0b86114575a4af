// What the drawn chooser shows and how it answers keys and clicks, apart from any drawing, so
// that it can be driven on a plain folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/navigation/dialog.h"
#include "platform/types/types.h"

namespace navigation {

// The file type of a path (the Files layer's reading of its name).
typedef OSType (*TypeOfPathProc)(const std::string& path);

struct ChooserEntry {
  std::string name;  // as the folder holds it (bytes, normally UTF-8); ".." for the way up
  bool isFolder = false;
};

// Folders first, then the files that `passes` accepts, each group in name order (case folded,
// numbers by value); hidden entries are left out. No "..". False when the folder cannot be read.
bool ListFolder(const std::string& folder, TypeFilterProc passes, const void* filterData, TypeOfPathProc typeOf,
                std::vector<ChooserEntry>* entries);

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

// The dialog's geometry, in its content's coordinates.
struct ChooserLayout {
  Rect title;         // the folder's path
  Rect list;          // the entries, rows of rowHeight, a scroll bar at its right
  Rect scrollBar;
  Rect cancelButton;
  Rect openButton;
  int rowHeight = 20;
  int visibleRows = 1;
};
ChooserLayout ChooserLayoutFor(int width, int height);
constexpr int kChooserWidth = 480;
constexpr int kChooserHeight = 380;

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
};

// Type-ahead starts over after this long without a key.
constexpr int64_t kTypeAheadResetNs = 1000000000;

// Shows `folder`; the selection goes to the entry named `select`, if there is one. False, with
// nothing changed, when the folder cannot be read.
bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select = std::string());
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
bool InRect(const Rect& r, int x, int y);

// The scroll bar's thumb, or an empty rect when everything fits.
Rect ChooserThumb(const ChooserState& s, const ChooserLayout& layout);

// UTF-8 of one toolbox character code (Mac Roman; above 0xFF, Unicode).
std::string Utf8OfMacRoman(uint32_t character);

}  // namespace navigation
