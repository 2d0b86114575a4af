// What the chooser asks of the desktop it runs on: the shown folder's changes, the mounted
// volumes and the user's own folders. Behind this one small interface so that a host with no
// such desktop (a browser) builds the chooser with a file of its own in place of desktop_linux.
#pragma once

#include <string>
#include <vector>

namespace navigation {

struct FolderChange {
  std::string name;
  bool gone = false;  // removed or moved away; else created, moved in or rewritten
};

// What happened to a watched folder since the last look.
struct FolderNews {
  std::vector<FolderChange> changes;  // one per name, the last word for it, in arrival order
  bool relist = false;                // changes were lost (the queue overflowed): read it again
  bool folderGone = false;            // the folder itself was deleted or moved away
};

struct FolderWatch;
// NULL when the folder cannot be watched; the chooser then shows it as it was read.
FolderWatch* WatchFolder(const std::string& folder);
void StopWatching(FolderWatch* watch);
// Never blocks. False when nothing happened.
bool TakeFolderNews(FolderWatch* watch, FolderNews* news);

// The mount points of volumes a user would open (removable disks, network shares, what is
// mounted under /media, /run/media and /mnt), not the system's own.
std::vector<std::string> MountedVolumes();

// The user's folder for an XDG key ("XDG_PICTURES_DIR"), as the desktop's user-dirs file names it;
// "" when it names none or names the home folder itself (how a folder is turned off).
std::string UserSpecialFolder(const std::string& key);

}  // namespace navigation
