#include "platform/navigation/dialog_model.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/chrome/chrome.h"
#include "platform/host/host.h"

namespace navigation {
namespace {

namespace fs = std::filesystem;

// The key names are compared and searched by: case folded and without accents, so "Été" sits
// with the e's. Names are bytes; anything that is not UTF-8 is made so first.
std::string Folded(const std::string& s) {
  gchar* valid = g_utf8_make_valid(s.c_str(), gssize(s.size()));
  gchar* folded = g_utf8_casefold(valid, -1);
  gchar* decomposed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFD);
  std::string out;
  for (const gchar* p = decomposed ? decomposed : folded; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_ismark(c)) continue;
    char buf[8];
    out.append(buf, size_t(g_unichar_to_utf8(c, buf)));
  }
  g_free(decomposed);
  g_free(folded);
  g_free(valid);
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// <0, 0, >0 like strcmp, with runs of digits compared by value ("img2" before "img10").
int NaturalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string Normalized(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? std::string("/") : s;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an entry sorts before another: ".." first, folders, then files, each by key.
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

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsUpEntry(const ChooserEntry& e) { return e.isFolder && e.name == ".."; }

void ScrollIntoView(ChooserState* s) {
  int n = int(s->entries.size());
  int rows = std::max(1, s->visibleRows);
  if (s->selected >= 0) {
    if (s->selected < s->top) s->top = s->selected;
    if (s->selected >= s->top + rows) s->top = s->selected - rows + 1;
  }
  s->top = std::clamp(s->top, 0, std::max(0, n - rows));
}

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

std::string Home(const char* home) { return home && *home ? std::string(home) : std::string(); }

// The entry's index by name, or -1.
int IndexOf(const ChooserState& s, const std::string& name, bool isFolder) {
  ChooserEntry probe = MakeEntry(name, isFolder);
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), probe, EntryBefore);
  if (it != s.entries.end() && it->name == name && it->isFolder == isFolder) return int(it - s.entries.begin());
  // A name may sort as either kind; look for the other one too.
  probe.isFolder = !isFolder;
  it = std::lower_bound(s.entries.begin(), s.entries.end(), probe, EntryBefore);
  if (it != s.entries.end() && it->name == name) return int(it - s.entries.begin());
  return -1;
}

int FirstEntry(const ChooserState& s) {
  if (s.entries.empty()) return -1;
  if (IsUpEntry(s.entries[0])) return s.entries.size() > 1 ? 1 : 0;
  return 0;
}

// After the entries changed: the user's selection stays on its entry; otherwise it follows the
// listing to the name asked for, else the first entry.
void Reselect(ChooserState* s, const std::string& selectedName, bool selectedFolder, bool hadSelection) {
  int index = -1;
  if (s->userMoved && hadSelection) index = IndexOf(*s, selectedName, selectedFolder);
  if (!s->userMoved) {
    if (!s->selectName.empty()) index = IndexOf(*s, s->selectName, true);
    if (index < 0) index = FirstEntry(*s);
  }
  if (s->userMoved && index < 0 && hadSelection) index = std::min(s->selected, int(s->entries.size()) - 1);
  s->selected = index;
  ScrollIntoView(s);
}

}  // namespace

struct FolderReader {
  DIR* dir = nullptr;
  std::string folder;
  ~FolderReader() {
    if (dir) closedir(dir);
  }
};

void FolderReaderDeleter::operator()(FolderReader* r) const { delete r; }

namespace {

// Reads entries into `out` until the folder ends (true) or the budget runs out (false).
bool ReadSome(FolderReader* r, const ChooserState& s, int64_t budgetNs, std::vector<ChooserEntry>* out) {
  int64_t until = budgetNs < 0 ? INT64_MAX : SteadyNs() + budgetNs;
  for (int n = 0;; ++n) {
    // The clock is read every few entries: reading one costs far less than the clock.
    if ((n & 63) == 63 && SteadyNs() >= until) return false;
    errno = 0;
    struct dirent* d = readdir(r->dir);
    if (!d) return true;
    std::string name = d->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    if (name[0] == '.' && !s.showHidden) continue;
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
  size_t middle = s->entries.size();
  s->entries.insert(s->entries.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
  std::inplace_merge(s->entries.begin(), s->entries.begin() + long(middle), s->entries.end(), EntryBefore);
  batch->clear();
  Reselect(s, name, folder, had);
}

}  // namespace

bool NameBefore(const std::string& a, const std::string& b) {
  int c = NaturalCompare(Folded(a), Folded(b));
  if (c != 0) return c < 0;
  return a < b;
}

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

std::string UserDir(const std::string& configHome, const std::string& home, const std::string& key) {
  std::ifstream in(JoinPath(configHome, "user-dirs.dirs"));
  std::string line;
  const std::string assign = key + "=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, assign.size(), assign) != 0) continue;
    std::string value = line.substr(start + assign.size());
    if (value.size() < 2 || value.front() != '"') continue;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    std::string path;
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      path = home + rest;
    } else if (!value.empty() && value.front() == '/') {
      path = value;
    } else {
      continue;
    }
    if (Normalized(path) == Normalized(home)) return std::string();
    return path;
  }
  return std::string();
}

std::string PicturesFolder(const char* xdgPicturesDir, const char* xdgConfigHome, const char* home) {
  std::string homeDir = Home(home);
  if (xdgPicturesDir && *xdgPicturesDir && IsFolder(xdgPicturesDir)) return Normalized(xdgPicturesDir);
  if (!homeDir.empty()) {
    std::string config = xdgConfigHome && *xdgConfigHome ? xdgConfigHome : JoinPath(homeDir, ".config");
    std::string named = UserDir(config, homeDir, "XDG_PICTURES_DIR");
    if (IsFolder(named)) return Normalized(named);
    std::string pictures = JoinPath(homeDir, "Pictures");
    if (IsFolder(pictures)) return Normalized(pictures);
    if (IsFolder(homeDir)) return Normalized(homeDir);
  }
  return std::string("/");
}

std::string SampleFolder(const std::string& exe) {
  if (exe.empty()) return std::string();
  std::string bin = ParentFolder(exe);
  std::string installed = JoinPath(ParentFolder(bin), "share/rotalune");
  if (IsFolder(installed)) return Normalized(installed);
  // A build tree sits in the source tree (build/<preset>/): its data/ holds the sample.
  std::string up = bin;
  for (int i = 0; i < 3 && up != "/"; ++i) {
    up = ParentFolder(up);
    struct stat st;
    if (stat(JoinPath(up, "data/sample.png").c_str(), &st) == 0 && stat(JoinPath(up, "CMakeLists.txt").c_str(), &st) == 0)
      return Normalized(JoinPath(up, "data"));
  }
  return std::string();
}

std::vector<ChooserPlace> ChooserPlaces(const char* home, const char* xdgConfigHome, const std::string& exe,
                                        const std::vector<std::string>& mediaRoots,
                                        const std::vector<std::string>& visited) {
  std::vector<ChooserPlace> places;
  auto add = [&places](const std::string& label, const std::string& path) {
    if (path.empty() || !IsFolder(path)) return;
    std::string where = Normalized(path);
    for (const ChooserPlace& p : places)
      if (p.path == where) return;
    places.push_back(ChooserPlace{label, where});
  };
  std::string homeDir = Home(home);
  if (!homeDir.empty()) {
    add("Home", homeDir);
    std::string config = xdgConfigHome && *xdgConfigHome ? xdgConfigHome : JoinPath(homeDir, ".config");
    static const struct {
      const char* key;
      const char* label;
      const char* fallback;
    } kDirs[] = {{"XDG_PICTURES_DIR", "Pictures", "Pictures"},
                 {"XDG_DESKTOP_DIR", "Desktop", "Desktop"},
                 {"XDG_DOCUMENTS_DIR", "Documents", "Documents"},
                 {"XDG_DOWNLOAD_DIR", "Downloads", "Downloads"}};
    for (const auto& d : kDirs) {
      std::string named = UserDir(config, homeDir, d.key);
      add(d.label, named.empty() ? JoinPath(homeDir, d.fallback) : named);
    }
  }
  add("Sample pictures", SampleFolder(exe));
  for (const std::string& root : mediaRoots) {
    std::vector<ChooserEntry> volumes;
    if (!ListFolder(root, nullptr, nullptr, nullptr, &volumes)) continue;
    for (const ChooserEntry& v : volumes)
      if (v.isFolder) add(v.name, JoinPath(root, v.name));
  }
  for (const std::string& folder : visited) {
    std::string name = folder == "/" ? "/" : folder.substr(folder.rfind('/') + 1);
    add(name, folder);
  }
  return places;
}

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
  int rows = std::max(1, (buttonsTop - 14 - listTop - 2) / l.rowHeight);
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
  l.notice = Rect{SInt16(buttonsTop), SInt16(margin), SInt16(buttonsTop + buttonH), SInt16(l.cancelButton.left - 12)};
  return l;
}

Rect ChooserPreviewBox(const ChooserLayout& l) {
  // A square box at the top of the pane; the words go below it.
  int w = l.preview.right - l.preview.left - 16;
  return Rect{SInt16(l.preview.top + 8), SInt16(l.preview.left + 8), SInt16(l.preview.top + 8 + w),
              SInt16(l.preview.left + 8 + w)};
}

bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select, int64_t budgetNs) {
  std::string where = Normalized(folder);
  std::unique_ptr<FolderReader, FolderReaderDeleter> reader(new FolderReader);
  reader->folder = where;
  reader->dir = opendir(where.c_str());
  if (!reader->dir) return false;
  s->folder = where;
  s->entries.clear();
  if (where != "/") s->entries.push_back(MakeEntry("..", true));
  s->selected = -1;
  s->top = 0;
  s->typed.clear();
  s->userMoved = false;
  s->selectName = select;
  s->reader = std::move(reader);
  s->place = -1;
  for (size_t i = 0; i < s->places.size(); ++i)
    if (s->places[i].path == where) s->place = int(i);
  Reselect(s, std::string(), false, false);
  ChooserContinueListing(s, budgetNs);
  return true;
}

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
  if (!gone && (s->showHidden || name[0] != '.')) {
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
  Reselect(s, selectedName, selectedFolder, had);
}

void ChooserRelist(ChooserState* s) {
  bool had = ChooserCanOpen(*s) || (s->selected >= 0 && s->selected < int(s->entries.size()));
  std::string name = had ? s->entries[size_t(s->selected)].name : std::string();
  bool moved = s->userMoved;
  int top = s->top;
  if (!ChooserShowFolder(s, s->folder, name == ".." ? std::string() : name)) return;
  s->top = top;
  ScrollIntoView(s);
  (void)moved;
}

bool ChooserEntryOpenable(const ChooserState& s, int index) {
  if (index < 0 || index >= int(s.entries.size())) return false;
  const ChooserEntry& e = s.entries[size_t(index)];
  if (e.isFolder) return true;
  if (!s.recognises) return true;
  if (e.openable < 0) e.openable = s.recognises(JoinPath(s.folder, e.name)) ? 1 : 0;
  return e.openable == 1;
}

std::string ChooserSelectedFile(const ChooserState& s) {
  if (s.selected < 0 || s.selected >= int(s.entries.size())) return std::string();
  const ChooserEntry& e = s.entries[size_t(s.selected)];
  if (e.isFolder) return std::string();
  return JoinPath(s.folder, e.name);
}

std::string ExpandLocation(const std::string& typed, const std::string& folder, const char* home) {
  std::string path = typed;
  std::string homeDir = Home(home);
  if (!homeDir.empty() && (path == "~" || path.rfind("~/", 0) == 0)) path = homeDir + path.substr(1);
  if (path.empty()) return folder;
  if (path.front() != '/') path = JoinPath(folder, path);
  return path;
}

std::string CompleteLocation(const std::string& typed, const std::string& folder, const char* home) {
  std::string expanded = ExpandLocation(typed, folder, home);
  size_t slash = typed.rfind('/');
  if (typed == "~") return IsFolder(expanded) ? typed + "/" : typed;
  std::string typedPart = slash == std::string::npos ? typed : typed.substr(slash + 1);
  std::string within = expanded.substr(0, expanded.size() - typedPart.size());
  std::vector<ChooserEntry> entries;
  if (!ListFolder(within.empty() ? "/" : within, nullptr, nullptr, nullptr, &entries,
                  !typedPart.empty() && typedPart[0] == '.'))
    return typed;
  std::string common;
  bool any = false, isFolder = false;
  for (const ChooserEntry& e : entries) {
    if (e.name.rfind(typedPart, 0) != 0) continue;
    if (!any) {
      common = e.name;
      isFolder = e.isFolder;
      any = true;
    } else {
      size_t n = 0;
      while (n < common.size() && n < e.name.size() && common[n] == e.name[n]) ++n;
      common.resize(n);
      isFolder = false;
    }
  }
  if (!any) return typed;
  std::string out = typed.substr(0, typed.size() - typedPart.size()) + common;
  if (isFolder) out += "/";
  return out;
}

void ChooserSelect(ChooserState* s, int index) {
  s->userMoved = true;
  if (s->entries.empty()) {
    s->selected = -1;
    return;
  }
  s->selected = std::clamp(index, 0, int(s->entries.size()) - 1);
  ScrollIntoView(s);
}

void ChooserScroll(ChooserState* s, int rows) {
  int n = int(s->entries.size());
  s->top = std::clamp(s->top + rows, 0, std::max(0, n - std::max(1, s->visibleRows)));
}

void ChooserGoUp(ChooserState* s) {
  if (s->folder == "/") return;
  std::string from = s->folder.substr(s->folder.rfind('/') + 1);
  ChooserShowFolder(s, ParentFolder(s->folder), from);
}

bool ChooserCanOpen(const ChooserState& s) { return ChooserEntryOpenable(s, s.selected); }

ChooserOutcome ChooserActivate(ChooserState* s, std::string* chosenPath) {
  if (!ChooserCanOpen(*s)) return ChooserOutcome::Continue;
  const ChooserEntry e = s->entries[size_t(s->selected)];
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

namespace {

// UTF-8 text without its last character.
void DropLastCharacter(std::string* text) {
  if (text->empty()) return;
  size_t i = text->size() - 1;
  while (i > 0 && (static_cast<unsigned char>((*text)[i]) & 0xC0) == 0x80) --i;
  text->resize(i);
}

ChooserOutcome LocationKey(ChooserState* s, uint32_t character, bool cmd, std::string* chosenPath) {
  const char* home = std::getenv("HOME");
  switch (character) {
    case 27: s->locationOpen = false; return ChooserOutcome::Continue;
    case 9: s->location = CompleteLocation(s->location, s->folder, home); return ChooserOutcome::Continue;
    case 8:
    case 127: DropLastCharacter(&s->location); return ChooserOutcome::Continue;
    case 13:
    case 3: {
      std::string path = ExpandLocation(s->location, s->folder, home);
      if (IsFolder(path)) {
        if (ChooserShowFolder(s, path)) s->locationOpen = false;
        return ChooserOutcome::Continue;
      }
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s->notice = "There is no file or folder at " + path + ".";
        return ChooserOutcome::Continue;
      }
      if (s->recognises && !s->recognises(path)) {
        s->notice = "\xE2\x80\x9C" + path.substr(path.rfind('/') + 1) + "\xE2\x80\x9D is not a picture Rotalune can open.";
        return ChooserOutcome::Continue;
      }
      s->locationOpen = false;
      if (chosenPath) *chosenPath = Normalized(path);
      return ChooserOutcome::Chosen;
    }
    default:
      if (!cmd && character >= 32 && character != 127) s->location += Utf8OfMacRoman(character);
      return ChooserOutcome::Continue;
  }
}

}  // namespace

ChooserOutcome ChooserKey(ChooserState* s, uint32_t character, uint16_t modifiers, int64_t nowNs,
                          std::string* chosenPath) {
  bool cmd = (modifiers & (host::kModCmd | host::kModControl)) != 0;
  bool option = (modifiers & host::kModOption) != 0;
  int n = int(s->entries.size());
  int page = std::max(1, s->visibleRows - 1);
  if (cmd && character == '.') return ChooserOutcome::Cancelled;
  if (cmd && (character == 'l' || character == 'L')) {
    s->locationOpen = true;
    s->location = s->folder == "/" ? "/" : s->folder + "/";
    return ChooserOutcome::Continue;
  }
  if (cmd && (character == 'h' || character == 'H')) {
    s->showHidden = !s->showHidden;
    ChooserRelist(s);
    return ChooserOutcome::Continue;
  }
  if (s->locationOpen) return LocationKey(s, character, cmd, chosenPath);
  if (!cmd && (character == '/' || character == '~')) {
    s->locationOpen = true;
    s->location = std::string(1, char(character));
    return ChooserOutcome::Continue;
  }
  switch (character) {
    case 27: return ChooserOutcome::Cancelled;
    case 13:
    case 3: return ChooserActivate(s, chosenPath);
    case 30:  // up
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
      if (!cmd && character >= 32) TypeAhead(s, character, nowNs);
      break;
  }
  return ChooserOutcome::Continue;
}

bool InRect(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int ChooserRowAt(const ChooserState& s, const ChooserLayout& layout, int x, int y) {
  if (x < layout.list.left || x >= layout.scrollBar.left) return -1;
  int rowsTop = layout.list.top + 1;
  if (y < rowsTop || y >= rowsTop + layout.visibleRows * layout.rowHeight) return -1;
  int row = s.top + (y - rowsTop) / layout.rowHeight;
  return row < int(s.entries.size()) ? row : -1;
}

int ChooserPlaceAt(const ChooserState& s, const ChooserLayout& layout, int x, int y) {
  if (!InRect(layout.places, x, y)) return -1;
  int row = (y - layout.places.top - 1) / layout.rowHeight;
  return row >= 0 && row < int(s.places.size()) ? row : -1;
}

void ChooserOpenPlace(ChooserState* s, int index) {
  if (index < 0 || index >= int(s->places.size())) return;
  if (ChooserShowFolder(s, s->places[size_t(index)].path)) s->locationOpen = false;
}

Rect ChooserThumb(const ChooserState& s, const ChooserLayout& layout) {
  int n = int(s.entries.size());
  int rows = std::max(1, layout.visibleRows);
  if (n <= rows) return Rect{0, 0, 0, 0};
  int trackTop = layout.scrollBar.top + 1, trackH = layout.scrollBar.bottom - layout.scrollBar.top - 2;
  int thumbH = std::max(16, trackH * rows / n);
  int y = trackTop + (trackH - thumbH) * s.top / (n - rows);
  return Rect{SInt16(y), SInt16(layout.scrollBar.left + 2), SInt16(y + thumbH), SInt16(layout.scrollBar.right - 2)};
}

std::string Utf8OfMacRoman(uint32_t character) {
  if (character == 0) return std::string();
  if (character <= 0xFF) {
    unsigned char byte = static_cast<unsigned char>(character);
    return chrome::MacRomanToUtf8(&byte, 1);
  }
  // Hosts pass characters Mac Roman lacks as Unicode.
  if (character > 0x10FFFF) return std::string();
  char buf[8];
  int n = g_unichar_to_utf8(gunichar(character), buf);
  return std::string(buf, size_t(n));
}

}  // namespace navigation
