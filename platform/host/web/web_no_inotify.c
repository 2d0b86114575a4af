/* The browser has no inotify: the chooser's folder watch is refused, and the chooser then reads
   the folder again when it is shown, as it does wherever a watch cannot be had. Files arrive in
   the page's folder only through the page, which hands each to the program as it comes. */
#include <errno.h>
#include <stdint.h>

int inotify_init1(int flags) {
  (void)flags;
  errno = ENOSYS;
  return -1;
}

int inotify_add_watch(int fd, const char* path, uint32_t mask) {
  (void)fd, (void)path, (void)mask;
  errno = ENOSYS;
  return -1;
}

int inotify_rm_watch(int fd, int wd) {
  (void)fd, (void)wd;
  errno = ENOSYS;
  return -1;
}
