// The places beside the list: home, the user's folders, the sample pictures, mounted volumes and
// the folders visited in this run.
#pragma once

#include <string>
#include <vector>

namespace navigation {

struct ChooserPlace {
  std::string label;  // UTF-8
  std::string path;
};

// Where the chooser opens the first time: the user's pictures folder ($XDG_PICTURES_DIR, else
// `named`, the one the desktop's user-dirs file names, else ~/Pictures), else the home folder, else
// "/". Arguments are the environment's values (NULL when unset).
std::string PicturesFolder(const char* xdgPicturesDir, const std::string& named, const char* home);

// What the desktop offers as places, before looking which exist.
struct DesktopFolders {
  std::string home;
  std::vector<ChooserPlace> userFolders;  // Pictures, Desktop, Documents, Downloads, where named
  std::string sample;                     // the sample pictures
  std::vector<std::string> volumes;       // mounted volumes
};
// The desktop this runs on: `home` is $HOME (NULL when unset), `exe` the running executable.
DesktopFolders CurrentDesktopFolders(const char* home, const std::string& exe);

// The places, in the order shown: Home, the user folders, the sample pictures, the volumes and
// `visited` folders, each once and only if it is a folder.
std::vector<ChooserPlace> ChooserPlaces(const DesktopFolders& desktop, const std::vector<std::string>& visited);
// The sample pictures beside an executable: <exe>/../share/rotalune installed, <exe>/share/rotalune
// when it runs from a build tree; "" when neither is there.
std::string SampleFolder(const std::string& exe);

// `home` as a string, "" when unset or empty.
std::string HomeOf(const char* home);

}  // namespace navigation
