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

// Where the chooser opens the first time: the user's pictures folder ($XDG_PICTURES_DIR, else the
// one user-dirs.dirs names, else ~/Pictures), else the home folder, else "/". Arguments are the
// environment's values (NULL when unset).
std::string PicturesFolder(const char* xdgPicturesDir, const char* xdgConfigHome, const char* home);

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
// The sample pictures beside an executable: <exe>/../share/rotalune installed, <exe>/share/rotalune
// when it runs from a build tree; "" when neither is there.
std::string SampleFolder(const std::string& exe);

// `home` as a string, "" when unset or empty.
std::string HomeOf(const char* home);

}  // namespace navigation
