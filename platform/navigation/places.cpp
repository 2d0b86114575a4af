#include "platform/navigation/places.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/navigation/listing.h"

namespace navigation {

std::string HomeOf(const char* home) { return home && *home ? std::string(home) : std::string(); }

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
    if (NormalizedPath(path) == NormalizedPath(home)) return std::string();
    return path;
  }
  return std::string();
}

std::string PicturesFolder(const char* xdgPicturesDir, const char* xdgConfigHome, const char* home) {
  std::string homeDir = HomeOf(home);
  if (xdgPicturesDir && *xdgPicturesDir && IsFolderPath(xdgPicturesDir)) return NormalizedPath(xdgPicturesDir);
  if (!homeDir.empty()) {
    std::string config = xdgConfigHome && *xdgConfigHome ? xdgConfigHome : JoinPath(homeDir, ".config");
    std::string named = UserDir(config, homeDir, "XDG_PICTURES_DIR");
    if (IsFolderPath(named)) return NormalizedPath(named);
    std::string pictures = JoinPath(homeDir, "Pictures");
    if (IsFolderPath(pictures)) return NormalizedPath(pictures);
    if (IsFolderPath(homeDir)) return NormalizedPath(homeDir);
  }
  return std::string("/");
}

std::string SampleFolder(const std::string& exe) {
  if (exe.empty()) return std::string();
  std::string bin = ParentFolder(exe);
  std::string installed = JoinPath(ParentFolder(bin), "share/rotalune");
  if (IsFolderPath(installed)) return NormalizedPath(installed);
  // A build tree keeps a copy of the installed folder beside its executables.
  std::string built = JoinPath(bin, "share/rotalune");
  if (IsFolderPath(built)) return NormalizedPath(built);
  return std::string();
}

std::vector<ChooserPlace> ChooserPlaces(const char* home, const char* xdgConfigHome, const std::string& exe,
                                        const std::vector<std::string>& mediaRoots,
                                        const std::vector<std::string>& visited) {
  std::vector<ChooserPlace> places;
  auto add = [&places](const std::string& label, const std::string& path) {
    if (path.empty() || !IsFolderPath(path)) return;
    std::string where = NormalizedPath(path);
    for (const ChooserPlace& p : places)
      if (p.path == where) return;
    places.push_back(ChooserPlace{label, where});
  };
  std::string homeDir = HomeOf(home);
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

}  // namespace navigation
