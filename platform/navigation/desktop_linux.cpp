// The chooser's desktop on Linux: inotify for the shown folder, GIO for the mounts and GLib for
// the user's folders (user-dirs.dirs, the last assignment winning).
#include <errno.h>
#include <gio/gunixmounts.h>
#include <glib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/navigation/desktop.h"

namespace navigation {

struct FolderWatch {
  int fd = -1;
  int wd = -1;
};

FolderWatch* WatchFolder(const std::string& folder) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  int wd = inotify_add_watch(fd, folder.c_str(),
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) {
    close(fd);
    return nullptr;
  }
  return new FolderWatch{fd, wd};
}

void StopWatching(FolderWatch* watch) {
  if (!watch) return;
  close(watch->fd);  // takes its watch with it
  delete watch;
}

bool TakeFolderNews(FolderWatch* watch, FolderNews* news) {
  *news = FolderNews();
  if (!watch) return false;
  std::unordered_map<std::string, size_t> at;  // name -> index in news->changes
  bool any = false;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(watch->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      // The kernel marks a lost queue with no watch at all (wd -1), so this comes first.
      if (e->mask & IN_Q_OVERFLOW) {
        news->relist = true;
        any = true;
        continue;
      }
      if (e->wd != watch->wd) continue;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        news->folderGone = true;
        any = true;
        continue;
      }
      if (e->len == 0) continue;
      std::string name(e->name, strnlen(e->name, e->len));
      bool gone = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      auto it = at.find(name);
      if (it != at.end()) {
        news->changes[it->second].gone = gone;
      } else {
        at.emplace(name, news->changes.size());
        news->changes.push_back(FolderChange{name, gone});
      }
      any = true;
    }
  }
  return any;
}

std::vector<std::string> MountedVolumes() {
  std::vector<std::string> out;
  const char* user = g_get_user_name();
  std::string runMedia = std::string("/run/media/") + (user ? user : "") + "/";
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* m = mounts; m; m = m->next) {
    auto* entry = static_cast<GUnixMountEntry*>(m->data);
    const char* path = g_unix_mount_get_mount_path(entry);
    std::string where = path ? path : "";
    bool underMedia = where.rfind("/media/", 0) == 0 || where.rfind(runMedia, 0) == 0 || where.rfind("/mnt/", 0) == 0 ||
                      where == "/mnt";
    // What the desktop itself would show: removable or user-mounted places, never /, /boot or
    // the kernel's own file systems.
    if (!where.empty() && !g_unix_mount_is_system_internal(entry) && (underMedia || g_unix_mount_guess_should_display(entry)) &&
        std::find(out.begin(), out.end(), where) == out.end())
      out.push_back(where);
  }
  g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
  std::sort(out.begin(), out.end());
  return out;
}

std::string UserSpecialFolder(const std::string& key) {
  static const struct {
    const char* key;
    GUserDirectory directory;
  } kKeys[] = {{"XDG_DESKTOP_DIR", G_USER_DIRECTORY_DESKTOP},     {"XDG_DOCUMENTS_DIR", G_USER_DIRECTORY_DOCUMENTS},
               {"XDG_DOWNLOAD_DIR", G_USER_DIRECTORY_DOWNLOAD},   {"XDG_MUSIC_DIR", G_USER_DIRECTORY_MUSIC},
               {"XDG_PICTURES_DIR", G_USER_DIRECTORY_PICTURES},   {"XDG_PUBLICSHARE_DIR", G_USER_DIRECTORY_PUBLIC_SHARE},
               {"XDG_TEMPLATES_DIR", G_USER_DIRECTORY_TEMPLATES}, {"XDG_VIDEOS_DIR", G_USER_DIRECTORY_VIDEOS}};
  for (const auto& k : kKeys) {
    if (key != k.key) continue;
    const char* dir = g_get_user_special_dir(k.directory);
    if (!dir || !*dir) return std::string();
    // The file's values are shell-quoted; this GLib hands back its escapes (\" \\ \$ \`) as written.
    std::string path;
    for (const char* c = dir; *c; ++c) {
      if (c[0] == '\\' && (c[1] == '"' || c[1] == '\\' || c[1] == '$' || c[1] == '`')) ++c;
      path += *c;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string home = g_get_home_dir();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // GLib gives the home folder for a desktop folder that is turned off.
    if (path == home) return std::string();
    return path;
  }
  return std::string();
}

}  // namespace navigation
