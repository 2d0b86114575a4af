// The shown folder's entries: read a batch at a time, kept sorted, changed as the folder changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/navigation/desktop.h"
#include "platform/navigation/dialog.h"
#include "platform/types/types.h"

namespace navigation {

struct ChooserState;

// The file type of a path (the Files layer's reading of its name).
typedef OSType (*TypeOfPathProc)(const std::string& path);

struct ChooserEntry {
  std::string name;  // as the folder holds it (bytes, normally UTF-8); ".." for the way up
  bool isFolder = false;
  std::string key;   // the name as it sorts: case folded, accents dropped
  mutable int8_t openable = -1;  // files: 1 recognised, 0 not, -1 not looked at yet
};

ChooserEntry MakeEntry(const std::string& name, bool isFolder);
// Whether an entry sorts before another: ".." first, folders, then files, each by key.
bool EntryBefore(const ChooserEntry& x, const ChooserEntry& y);
bool IsUpEntry(const ChooserEntry& e);

// Folders first, then the files that `passes` accepts, each group in name order (case folded,
// numbers by value); hidden entries are left out unless `hidden`. No "..". False when the folder
// cannot be read.
bool ListFolder(const std::string& folder, TypeFilterProc passes, const void* filterData, TypeOfPathProc typeOf,
                std::vector<ChooserEntry>* entries, bool hidden = false);

// The folder above `path` ("/" stays "/").
std::string ParentFolder(const std::string& path);
// `folder`/`name`, with no doubled separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// Absolute, without "." or ".." parts or a trailing "/".
std::string NormalizedPath(const std::string& path);
bool IsFolderPath(const std::string& path);

// A folder being read a batch at a time (opaque).
struct FolderReader;
struct FolderReaderDeleter {
  void operator()(FolderReader* r) const;
};

// Shows `folder`; the selection goes to the entry named `select`, if there is one, else to the
// first entry. False, with nothing changed but the notice (which says why), when the folder cannot
// be read. The folder is read whole unless `budgetNs` is given: then what can be read in about
// that long is shown and the rest follows through ChooserContinueListing.
bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select = std::string(),
                       int64_t budgetNs = -1);
// Reads more of the folder for about `budgetNs` (-1: to the end); true when entries were added.
bool ChooserContinueListing(ChooserState* s, int64_t budgetNs);
bool ChooserListing(const ChooserState& s);  // still reading
// Takes a change to the shown folder: `name` appeared (or changed) or went away.
void ChooserEntryChanged(ChooserState* s, const std::string& name, bool gone);
// Takes a batch of changes to the shown folder, each name once: one pass over the entries removes
// the names changed and merges in those that are there now.
void ChooserApplyChanges(ChooserState* s, const std::vector<FolderChange>& changes);
// Keeps only the entries whose names start with `prefix` (no ".."), until another folder is shown.
void ChooserLimitListing(ChooserState* s, const std::string& prefix);
// Lists the shown folder again, keeping the selection (hidden files shown or not).
void ChooserRelist(ChooserState* s);

}  // namespace navigation
