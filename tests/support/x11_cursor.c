/* Prints the pointer's image on the X display: its size and a hash of its pixels, so that a
   script can tell one cursor from another. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return 1;
  unsigned long long hash = 1469598103934665603ULL;
  for (int i = 0; i < image->width * image->height; ++i) hash = (hash ^ image->pixels[i]) * 1099511628211ULL;
  printf("%dx%d %llx\n", image->width, image->height, hash);
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
