/*
 * Gathers candidate folders first and filters them afterwards. CurrentDesktopFolders collects
 * home, the user's folders, the samples and the volumes, and ChooserPlaces later drops what is
 * missing or repeated. PicturesFolder stands apart: it tries its candidates in turn and returns
 * the first that is a folder.
 */
#include "platform/navigation/places.h"

#include <sys/stat.h>

#include "platform/navigation/desktop.h"
#include "platform/navigation/listing.h"

namespace navigation {

std::string HomeOf(const char* home) { return home && *home ? std::string(home) : std::string(); }

std::string PicturesFolder(const char* xdgPicturesDir, const std::string& named, const char* home) {
  std::string homeDir = HomeOf(home);
  // A variable that is set but names no folder falls through to the next candidate rather than
  // failing.
  if (xdgPicturesDir && *xdgPicturesDir && IsFolderPath(xdgPicturesDir)) return NormalizedPath(xdgPicturesDir);
  if (IsFolderPath(named)) return NormalizedPath(named);
  if (!homeDir.empty()) {
    std::string pictures = JoinPath(homeDir, "Pictures");
    if (IsFolderPath(pictures)) return NormalizedPath(pictures);
    if (IsFolderPath(homeDir)) return NormalizedPath(homeDir);
  }
  return std::string("/");
}

std::string SampleFolder(const std::string& exe) {
  if (exe.empty()) return std::string();
  // For /usr/bin/app, `bin` is /usr/bin and the installed candidate is /usr/share/rotalune.
  std::string bin = ParentFolder(exe);
  std::string installed = JoinPath(ParentFolder(bin), "share/rotalune");
  if (IsFolderPath(installed)) return NormalizedPath(installed);
  // A build tree keeps a copy of the installed folder beside its executables.
  std::string built = JoinPath(bin, "share/rotalune");
  if (IsFolderPath(built)) return NormalizedPath(built);
  return std::string();
}

std::vector<ChooserPlace> ChooserPlaces(const DesktopFolders& desktop, const std::vector<std::string>& visited) {
  std::vector<ChooserPlace> places;
  auto add = [&places](const std::string& label, const std::string& path) {
    if (path.empty() || !IsFolderPath(path)) return;
    std::string where = NormalizedPath(path);
    // Compared after normalizing, so two spellings of one folder make one entry. The first label
    // wins: a visited folder that is also home stays "Home".
    for (const ChooserPlace& p : places)
      if (p.path == where) return;
    places.push_back(ChooserPlace{label, where});
  };
  auto lastPart = [](const std::string& folder) {
    // "/media/disk" gives "disk". "/" is kept whole, since nothing follows its slash and the label
    // would be empty; without a slash, npos + 1 wraps to 0 and the whole string is used.
    return folder == "/" ? folder : folder.substr(folder.rfind('/') + 1);
  };
  if (!desktop.home.empty()) add("Home", desktop.home);
  for (const ChooserPlace& p : desktop.userFolders) add(p.label, p.path);
  add("Sample pictures", desktop.sample);
  for (const std::string& volume : desktop.volumes) add(lastPart(volume), volume);
  for (const std::string& folder : visited) add(lastPart(folder), folder);
  return places;
}

DesktopFolders CurrentDesktopFolders(const char* home, const std::string& exe) {
  DesktopFolders d;
  d.home = HomeOf(home);
  static const struct {
    const char* key;
    const char* label;
    const char* fallback;
  } kDirs[] = {{"XDG_PICTURES_DIR", "Pictures", "Pictures"},
               {"XDG_DESKTOP_DIR", "Desktop", "Desktop"},
               {"XDG_DOCUMENTS_DIR", "Documents", "Documents"},
               {"XDG_DOWNLOAD_DIR", "Downloads", "Downloads"}};
  // The fallbacks need a home to join to; without one, `userFolders` stays empty.
  if (!d.home.empty()) {
    for (const auto& k : kDirs) {
      std::string named = UserSpecialFolder(k.key);
      // The fallback may not exist; ChooserPlaces checks that.
      d.userFolders.push_back(ChooserPlace{k.label, named.empty() ? JoinPath(d.home, k.fallback) : named});
    }
  }
  d.sample = SampleFolder(exe);
  d.volumes = MountedVolumes();
  return d;
}

}  // namespace navigation
