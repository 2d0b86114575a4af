/*
 * Reads a folder with readdir in time-limited batches and keeps the accepted entries sorted in
 * ChooserState, where the selection is an index into them. ChooserShowFolder opens the folder and
 * resets that state, then ChooserContinueListing reads and merges until the reader is dropped.
 * Later changes arrive by name and go into the same sorted list. Inserting or erasing shifts
 * indexes, so the selected name and kind are noted first and handed to ChooserReselect afterwards.
 * ListFolder runs the same reading loop in one go, outside the chooser's state.
 */
#include "platform/navigation/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/navigation/collation.h"
#include "platform/navigation/dialog_model.h"

namespace navigation {

namespace fs = std::filesystem;

// Links are not resolved, as the parts are worked out on the text alone: "/a/b/../c/" gives "/a/c"
// even when b is a link. If the current folder cannot be found, the path may stay relative.
std::string NormalizedPath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? std::string("/") : s;
}

bool IsFolderPath(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The sorts, merges and upper_bound here all rely on this being a strict ordering. Bytes of the
// name settle equal keys: if "A" and "a" fold to one key, "A" (65) comes before "a" (97).
bool EntryBefore(const ChooserEntry& x, const ChooserEntry& y) {
  bool xUp = x.isFolder && x.name == "..", yUp = y.isFolder && y.name == "..";
  if (xUp != yUp) return xUp;
  if (x.isFolder != y.isFolder) return x.isFolder;
  int c = NaturalCompare(x.key, y.key);
  if (c != 0) return c < 0;
  return x.name < y.name;
}

ChooserEntry MakeEntry(const std::string& name, bool isFolder) {
  ChooserEntry e;
  e.name = name;
  e.isFolder = isFolder;
  e.key = Folded(name);
  return e;
}

bool IsUpEntry(const ChooserEntry& e) { return e.isFolder && e.name == ".."; }

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct FolderReader {
  DIR* dir = nullptr;
  std::string folder;
  ~FolderReader() {
    if (dir) closedir(dir);
  }
};

// Defined where FolderReader is complete: the header only declares the type, and deleting it there
// would not run the destructor that closes the folder.
void FolderReaderDeleter::operator()(FolderReader* r) const { delete r; }

namespace {

// Reads entries into `out` until the folder ends (true) or the budget runs out (false).
bool ReadSome(FolderReader* r, const ChooserState& s, int64_t budgetNs, std::vector<ChooserEntry>* out) {
  int64_t until = budgetNs < 0 ? INT64_MAX : SteadyNs() + budgetNs;
  // The first clock check comes at n = 63, so even a budget of 0 gets through 63 directory records
  // and repeated calls move forward. A negative budget leaves no practical limit.
  for (int n = 0;; ++n) {
    // The clock is read every few entries: reading one costs far less than the clock.
    if ((n & 63) == 63 && SteadyNs() >= until) return false;
    errno = 0;
    struct dirent* d = readdir(r->dir);
    if (!d) return true;
    std::string name = d->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    if (name[0] == '.' && !s.showHidden) continue;
    if (!s.listPrefix.empty() && name.rfind(s.listPrefix, 0) != 0) continue;
    bool folder = d->d_type == DT_DIR, file = d->d_type == DT_REG;
    std::string full = JoinPath(r->folder, name);
    if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      // stat follows links: a link to a folder is a folder. Only plain files are offered, never a
      // device or a pipe a decoder would block on.
      struct stat st;
      if (stat(full.c_str(), &st) != 0) continue;
      folder = S_ISDIR(st.st_mode);
      file = S_ISREG(st.st_mode);
    }
    if (folder) {
      out->push_back(MakeEntry(name, true));
    } else if (file) {
      OSType type = s.typeOf ? s.typeOf(full) : FOUR_CC("?" "?" "?" "?");
      if (!s.passes || s.passes(type, s.filterData)) out->push_back(MakeEntry(name, false));
    }
  }
}

// Adds a batch to the sorted entries.
void MergeIn(ChooserState* s, std::vector<ChooserEntry>* batch) {
  if (batch->empty()) return;
  bool had = s->selected >= 0 && s->selected < int(s->entries.size());
  std::string name = had ? s->entries[size_t(s->selected)].name : std::string();
  bool folder = had && s->entries[size_t(s->selected)].isFolder;
  std::sort(batch->begin(), batch->end(), EntryBefore);
  // inplace_merge needs two sorted runs, and middle is where the new one starts. With files a, c
  // and a batch of b, middle is 2; afterwards c sits at index 2 instead of 1, so a selected c must
  // be found again by name.
  size_t middle = s->entries.size();
  s->entries.insert(s->entries.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
  std::inplace_merge(s->entries.begin(), s->entries.begin() + long(middle), s->entries.end(), EntryBefore);
  batch->clear();
  ChooserReselect(s, name, folder, had);
}

}  // namespace

bool ListFolder(const std::string& folder, TypeFilterProc passes, const void* filterData, TypeOfPathProc typeOf,
                std::vector<ChooserEntry>* entries, bool hidden) {
  ChooserState s;
  s.passes = passes;
  s.filterData = filterData;
  s.typeOf = typeOf;
  s.showHidden = hidden;
  FolderReader r;
  r.folder = folder;
  r.dir = opendir(folder.c_str());
  if (!r.dir) return false;
  std::vector<ChooserEntry> batch;
  ReadSome(&r, s, -1, &batch);
  std::sort(batch.begin(), batch.end(), EntryBefore);
  *entries = std::move(batch);
  return true;
}

std::string ParentFolder(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) return std::string("/");
  if (slash == 0) return std::string("/");
  return s.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

namespace {

// Why a folder could not be listed, as the notice says it.
std::string FolderProblem(const std::string& folder, int error) {
  const std::string name = QuotedName(folder);
  switch (error) {
    case ENAMETOOLONG:
      return "The folder " + name + " is nested too deeply to open.";
    case EACCES:
    case EPERM: return "You do not have permission to open the folder " + name + ".";
    case ENOENT: return "The folder " + name + " is gone.";
    case ENOTDIR: return name + " is not a folder.";
    default: return "The folder " + name + " could not be opened: " + std::strerror(error) + ".";
  }
}

}  // namespace

// The folder is opened before any listing state is touched, so a failed open leaves the old list
// in use. The path is copied first, which lets ChooserRelist pass s->folder itself.
bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select, int64_t budgetNs) {
  std::string where = NormalizedPath(folder);
  std::unique_ptr<FolderReader, FolderReaderDeleter> reader(new FolderReader);
  reader->folder = where;
  reader->dir = opendir(where.c_str());
  if (!reader->dir) {
    // errno is taken by value here, before the string work inside FolderProblem can overwrite it.
    s->notice = FolderProblem(where, errno);
    return false;
  }
  s->folder = where;
  s->entries.clear();
  if (where != "/") s->entries.push_back(MakeEntry("..", true));
  s->selected = -1;
  s->top = 0;
  s->typed.clear();
  s->userMoved = false;
  s->selectName = select;
  s->listPrefix.clear();
  s->reader = std::move(reader);
  s->place = -1;
  for (size_t i = 0; i < s->places.size(); ++i)
    if (s->places[i].path == where) s->place = int(i);
  // Needed before reading too: if the first batch adds nothing, MergeIn returns without
  // reselecting.
  ChooserReselect(s, std::string(), false, false);
  ChooserContinueListing(s, budgetNs);
  return true;
}

// The result says whether the list grew, not whether reading is over: a batch whose names were all
// filtered out returns false with the reader still open. ChooserListing tells the two apart.
bool ChooserContinueListing(ChooserState* s, int64_t budgetNs) {
  if (!s->reader) return false;
  std::vector<ChooserEntry> batch;
  bool done = ReadSome(s->reader.get(), *s, budgetNs, &batch);
  bool added = !batch.empty();
  MergeIn(s, &batch);
  if (done) s->reader.reset();
  return added;
}

bool ChooserListing(const ChooserState& s) { return s.reader != nullptr; }

// The old entry is removed first and the name looked at afresh, so a file replaced by a folder
// moves to the other group, and one no longer accepted disappears.
void ChooserEntryChanged(ChooserState* s, const std::string& name, bool gone) {
  if (name.empty() || name == "." || name == "..") return;
  bool had = s->selected >= 0 && s->selected < int(s->entries.size());
  std::string selectedName = had ? s->entries[size_t(s->selected)].name : std::string();
  bool selectedFolder = had && s->entries[size_t(s->selected)].isFolder;
  for (size_t i = 0; i < s->entries.size(); ++i) {
    if (!IsUpEntry(s->entries[i]) && s->entries[i].name == name) {
      s->entries.erase(s->entries.begin() + long(i));
      break;
    }
  }
  bool limited = !s->listPrefix.empty() && name.rfind(s->listPrefix, 0) != 0;
  if (!gone && !limited && (s->showHidden || name[0] != '.')) {
    std::string full = JoinPath(s->folder, name);
    struct stat st;
    if (stat(full.c_str(), &st) == 0) {
      ChooserEntry e = MakeEntry(name, S_ISDIR(st.st_mode));
      bool offered = S_ISDIR(st.st_mode);
      if (S_ISREG(st.st_mode)) {
        OSType type = s->typeOf ? s->typeOf(full) : FOUR_CC("?" "?" "?" "?");
        offered = !s->passes || s->passes(type, s->filterData);
      }
      if (offered) s->entries.insert(std::upper_bound(s->entries.begin(), s->entries.end(), e, EntryBefore), e);
    }
  }
  ChooserReselect(s, selectedName, selectedFolder, had);
}

namespace {

// The entry a name in the shown folder makes now, if the chooser offers it.
bool EntryNow(const ChooserState& s, const std::string& name, ChooserEntry* entry) {
  // These tests mirror ReadSome, so a changed name is offered on the same terms as a listed one.
  // The name must not be empty, which ChooserApplyChanges sees to.
  if (!s.showHidden && name[0] == '.') return false;
  if (!s.listPrefix.empty() && name.rfind(s.listPrefix, 0) != 0) return false;
  std::string full = JoinPath(s.folder, name);
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return false;
  bool offered = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) {
    OSType type = s.typeOf ? s.typeOf(full) : FOUR_CC("?" "?" "?" "?");
    offered = !s.passes || s.passes(type, s.filterData);
  }
  if (offered) *entry = MakeEntry(name, S_ISDIR(st.st_mode));
  return offered;
}

}  // namespace

void ChooserApplyChanges(ChooserState* s, const std::vector<FolderChange>& changes) {
  // The names changed are found by binary search and the new entries merged in, in one pass of
  // moves over the list: a few changes to a folder of 100,000 cost one walk, not a sort.
  const size_t n = s->entries.size();
  // Marks positions in the old list, which must stay unchanged until the merge. With files b, d
  // and the changes "b gone, c appeared", drop is 1, 0 and added holds c, so the merge yields c,
  // d.
  std::vector<char> drop(n, 0);
  std::vector<ChooserEntry> added;
  bool any = false;
  for (const FolderChange& c : changes) {
    if (c.name.empty() || c.name == "." || c.name == "..") continue;
    any = true;
    // Files and folders sort apart, and a change does not say which kind the old entry was, so
    // both places are searched.
    for (bool folder : {false, true}) {
      int at = ChooserIndexOf(*s, c.name, folder);
      if (at >= 0 && !IsUpEntry(s->entries[size_t(at)]) && s->entries[size_t(at)].name == c.name) drop[size_t(at)] = 1;
    }
    // A name still present is dropped and rebuilt. One given twice would be added twice, hence the
    // rule of one change per name.
    ChooserEntry e;
    if (!c.gone && EntryNow(*s, c.name, &e)) added.push_back(std::move(e));
  }
  if (!any) return;
  bool had = s->selected >= 0 && s->selected < int(n);
  std::string selectedName = had ? s->entries[size_t(s->selected)].name : std::string();
  bool selectedFolder = had && s->entries[size_t(s->selected)].isFolder;
  std::sort(added.begin(), added.end(), EntryBefore);
  std::vector<ChooserEntry> merged;
  merged.reserve(n + added.size());
  size_t j = 0;
  for (size_t i = 0; i < n; ++i) {
    if (drop[i]) continue;
    while (j < added.size() && EntryBefore(added[j], s->entries[i])) merged.push_back(std::move(added[j++]));
    merged.push_back(std::move(s->entries[i]));
  }
  while (j < added.size()) merged.push_back(std::move(added[j++]));
  s->entries = std::move(merged);
  ChooserReselect(s, selectedName, selectedFolder, had);
}

// The prefix stays in the state so that batches still to come and later changes obey it too.
// Erasing keeps the order; an empty prefix removes just "..".
void ChooserLimitListing(ChooserState* s, const std::string& prefix) {
  s->listPrefix = prefix;
  s->entries.erase(std::remove_if(s->entries.begin(), s->entries.end(),
                                  [&](const ChooserEntry& e) { return IsUpEntry(e) || e.name.rfind(prefix, 0) != 0; }),
                   s->entries.end());
  s->userMoved = false;
  s->selectName.clear();
  ChooserReselect(s, std::string(), false, false);
}

void ChooserRelist(ChooserState* s) {
  bool had = ChooserCanOpen(*s) || (s->selected >= 0 && s->selected < int(s->entries.size()));
  std::string name = had ? s->entries[size_t(s->selected)].name : std::string();
  bool moved = s->userMoved;
  // ChooserShowFolder sets top to 0, so it is saved here and put back once the folder has been
  // read whole.
  int top = s->top;
  if (!ChooserShowFolder(s, s->folder, name == ".." ? std::string() : name)) return;
  s->top = top;
  ChooserScrollIntoView(s);
  (void)moved;
}
}  // namespace navigation
