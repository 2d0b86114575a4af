#include "platform/navigation/dialog_model.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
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

// The pictures folder user-dirs.dirs names, or "" when it names none (or only the home folder,
// its way of saying the folder is turned off).
std::string UserDirsPictures(const std::string& configHome, const std::string& home) {
  std::ifstream in(JoinPath(configHome, "user-dirs.dirs"));
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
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
    if (Folded(s->entries[i].name).rfind(s->typed, 0) == 0) {
      ChooserSelect(s, int(i));
      return;
    }
  }
}

}  // namespace

bool NameBefore(const std::string& a, const std::string& b) {
  int c = NaturalCompare(Folded(a), Folded(b));
  if (c != 0) return c < 0;
  return a < b;
}

bool ListFolder(const std::string& folder, TypeFilterProc passes, const void* filterData, TypeOfPathProc typeOf,
                std::vector<ChooserEntry>* entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  std::vector<ChooserEntry> folders, files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::string full = JoinPath(folder, name);
    // stat follows links: a link to a folder is a folder. Only plain files are offered, never a
    // device or a pipe a decoder would block on.
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(ChooserEntry{name, true});
    } else if (S_ISREG(st.st_mode)) {
      OSType type = typeOf ? typeOf(full) : FOUR_CC("?" "?" "?" "?");
      if (!passes || passes(type, filterData)) files.push_back(ChooserEntry{name, false});
    }
  }
  auto byName = [](const ChooserEntry& x, const ChooserEntry& y) { return NameBefore(x.name, y.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  entries->clear();
  entries->insert(entries->end(), folders.begin(), folders.end());
  entries->insert(entries->end(), files.begin(), files.end());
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

std::string PicturesFolder(const char* xdgPicturesDir, const char* xdgConfigHome, const char* home) {
  std::string homeDir = home && *home ? home : "";
  if (xdgPicturesDir && *xdgPicturesDir && IsFolder(xdgPicturesDir)) return Normalized(xdgPicturesDir);
  if (!homeDir.empty()) {
    std::string config = xdgConfigHome && *xdgConfigHome ? xdgConfigHome : JoinPath(homeDir, ".config");
    std::string named = UserDirsPictures(config, homeDir);
    if (IsFolder(named)) return Normalized(named);
    std::string pictures = JoinPath(homeDir, "Pictures");
    if (IsFolder(pictures)) return Normalized(pictures);
    if (IsFolder(homeDir)) return Normalized(homeDir);
  }
  return std::string("/");
}

ChooserLayout ChooserLayoutFor(int width, int height) {
  ChooserLayout l;
  l.rowHeight = 20;
  const int margin = 12;
  l.title = Rect{SInt16(margin), SInt16(margin), SInt16(margin + 20), SInt16(width - margin)};
  const int buttonH = 24, buttonW = 88;
  int buttonsTop = height - 16 - buttonH;
  int listTop = margin + 28;
  // Whole rows only, plus a one-pixel frame above and below.
  int rows = std::max(1, (buttonsTop - 14 - listTop - 2) / l.rowHeight);
  l.visibleRows = rows;
  l.list = Rect{SInt16(listTop), SInt16(margin), SInt16(listTop + rows * l.rowHeight + 2), SInt16(width - margin)};
  l.scrollBar = Rect{l.list.top, SInt16(l.list.right - 15), l.list.bottom, l.list.right};
  l.openButton = Rect{SInt16(buttonsTop), SInt16(width - margin - buttonW), SInt16(buttonsTop + buttonH),
                      SInt16(width - margin)};
  l.cancelButton = Rect{SInt16(buttonsTop), SInt16(l.openButton.left - 12 - buttonW), SInt16(buttonsTop + buttonH),
                        SInt16(l.openButton.left - 12)};
  return l;
}

bool ChooserShowFolder(ChooserState* s, const std::string& folder, const std::string& select) {
  std::string where = Normalized(folder);
  std::vector<ChooserEntry> listed;
  if (!ListFolder(where, s->passes, s->filterData, s->typeOf, &listed)) return false;
  s->folder = where;
  s->entries.clear();
  if (where != "/") s->entries.push_back(ChooserEntry{"..", true});
  s->entries.insert(s->entries.end(), listed.begin(), listed.end());
  s->selected = -1;
  s->top = 0;
  s->typed.clear();
  if (!select.empty()) {
    for (size_t i = 0; i < s->entries.size(); ++i)
      if (!IsUpEntry(s->entries[i]) && s->entries[i].name == select) s->selected = int(i);
  }
  ScrollIntoView(s);
  return true;
}

void ChooserSelect(ChooserState* s, int index) {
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

bool ChooserCanOpen(const ChooserState& s) { return s.selected >= 0 && s.selected < int(s.entries.size()); }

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

ChooserOutcome ChooserKey(ChooserState* s, uint32_t character, uint16_t modifiers, int64_t nowNs,
                          std::string* chosenPath) {
  bool cmd = (modifiers & host::kModCmd) != 0;
  int n = int(s->entries.size());
  int page = std::max(1, s->visibleRows - 1);
  if (cmd && character == '.') return ChooserOutcome::Cancelled;
  switch (character) {
    case 27: return ChooserOutcome::Cancelled;
    case 13:
    case 3: return ChooserActivate(s, chosenPath);
    case 30:  // up
      if (cmd) ChooserGoUp(s);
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
