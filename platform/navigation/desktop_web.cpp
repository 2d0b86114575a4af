// The chooser's desktop in a browser page: no volumes, no user-dirs file, no inotify. The page's
// own folders live in memory and change only through the page (a file brought in), so a watch
// is a look at the folder's names and times each time the chooser asks.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/navigation/desktop.h"

namespace navigation {

struct FolderWatch {
  std::string folder;
  std::map<std::string, std::pair<long long, long long>> seen;  // name: size, modification time
};

namespace {

// False when the folder cannot be read (it is gone).
bool Look(const std::string& folder, std::map<std::string, std::pair<long long, long long>>* names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  names->clear();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
    (*names)[name] = {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime)};
  }
  closedir(dir);
  return true;
}

}  // namespace

FolderWatch* WatchFolder(const std::string& folder) {
  auto* w = new FolderWatch{folder, {}};
  if (!Look(folder, &w->seen)) {
    delete w;
    return nullptr;
  }
  return w;
}

void StopWatching(FolderWatch* watch) { delete watch; }

bool TakeFolderNews(FolderWatch* watch, FolderNews* news) {
  *news = FolderNews{};
  if (!watch) return false;
  std::map<std::string, std::pair<long long, long long>> now;
  if (!Look(watch->folder, &now)) {
    news->folderGone = true;
    return true;
  }
  for (const auto& [name, stamp] : watch->seen)
    if (!now.count(name)) news->changes.push_back(FolderChange{name, true});
  for (const auto& [name, stamp] : now) {
    auto it = watch->seen.find(name);
    if (it == watch->seen.end() || it->second != stamp) news->changes.push_back(FolderChange{name, false});
  }
  watch->seen = std::move(now);
  return !news->changes.empty();
}

std::vector<std::string> MountedVolumes() { return {}; }

std::string UserSpecialFolder(const std::string& key) {
  // The page keeps its pictures in the home folder's Pictures.
  const char* home = std::getenv("HOME");
  if (key != "XDG_PICTURES_DIR" || !home || !*home) return std::string();
  std::string pictures = std::string(home) + "/Pictures";
  struct stat st {};
  return stat(pictures.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? pictures : std::string();
}

}  // namespace navigation
