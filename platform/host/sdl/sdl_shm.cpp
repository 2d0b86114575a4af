#include "platform/host/sdl/sdl_shm.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROTALUNE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "platform/host/sdl/sdl_host.h"
#include "platform/host/sdl/sdl_x11.h"
#endif

namespace sdlhost {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROTALUNE_X11)

struct ShmPresenter {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  GC gc = nullptr;
  int completionType = 0;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  SDL_Surface* surface = nullptr;
  bool pending = false;          // a send the display may still be reading
  unsigned long lastSerial = 0;  // the request that acknowledges it
  unsigned long waits = 0;
  // Where the display has shared pixmaps: a pixel of one over a segment of the host's own, which
  // the display fills with the send's number after each send. Seeing the number there is the
  // acknowledgment, read from memory: a completion event is a read of the connection a frame
  // later, one of the dearest system calls in a frame (the thread wakes with cold caches).
  XShmSegmentInfo fenceSegment{};
  Pixmap fence = 0;
  GC fenceGc = nullptr;
  uint32_t sent = 0;  // the last send's number, 24 bits
};

namespace {

// The longest a frame waits for the acknowledgment before asking the display outright: it never
// comes for a window that is gone, whose request fails instead.
constexpr int64_t kSettleNs = 100'000'000;

bool gAttachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
  gAttachFailed = true;
  return 0;
}

// The display shares memory only with processes on its own machine; a forwarded connection says
// it has the extension and then fails to attach, so only a local connection tries.
bool LocalDisplay(Display* display) {
  const char* name = DisplayString(display);
  return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

void Release(ShmPresenter* shm) {
  if (shm->surface) SDL_FreeSurface(shm->surface);
  shm->surface = nullptr;
  if (shm->image) {
    XShmDetach(shm->display, &shm->segment);
    XDestroyImage(shm->image);  // the segment's memory is not the image's to free
    shmdt(shm->segment.shmaddr);
    shm->image = nullptr;
  }
  shm->pending = false;
}

// Makes a segment of `bytes` and has the display attach it, with one round trip before and after
// to hear whether it could. The segment is marked for removal at once: it goes when both sides
// have let go, even if the process is killed. False, the segment let go, when either fails.
bool AttachNew(Display* display, size_t bytes, bool readOnly, XShmSegmentInfo* segment) {
  segment->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment->shmid < 0) return false;
  void* at = shmat(segment->shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(segment->shmid, IPC_RMID, nullptr);
    return false;
  }
  segment->shmaddr = static_cast<char*>(at);
  segment->readOnly = readOnly ? True : False;
  gAttachFailed = false;
  XSync(display, False);
  auto previous = XSetErrorHandler(OnAttachError);
  const bool attached = XShmAttach(display, segment);
  XSync(display, False);
  XSetErrorHandler(previous);
  shmctl(segment->shmid, IPC_RMID, nullptr);
  if (attached && !gAttachFailed) return true;
  shmdt(at);
  segment->shmaddr = nullptr;
  return false;
}

void CloseFence(ShmPresenter* shm) {
  if (shm->fenceGc) XFreeGC(shm->display, shm->fenceGc);
  if (shm->fence) XFreePixmap(shm->display, shm->fence);
  if (shm->fenceSegment.shmaddr) {
    XShmDetach(shm->display, &shm->fenceSegment);
    shmdt(shm->fenceSegment.shmaddr);
  }
  shm->fenceGc = nullptr;
  shm->fence = 0;
  shm->fenceSegment = XShmSegmentInfo{};
}

// The fence pixmap, where the display can share one in the layout the presenter reads: 32-bit
// words, low byte first. Without it, completion events say when a send is done.
void OpenFence(ShmPresenter* shm) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(shm->display, &major, &minor, &pixmaps) || !pixmaps ||
      XShmPixmapFormat(shm->display) != ZPixmap || ImageByteOrder(shm->display) != LSBFirst)
    return;
  XShmSegmentInfo& segment = shm->fenceSegment;
  // The display writes the fence.
  if (!AttachNew(shm->display, 4096, false, &segment)) {
    segment = XShmSegmentInfo{};
    return;
  }
  gAttachFailed = false;
  auto previous = XSetErrorHandler(OnAttachError);
  shm->fence = XShmCreatePixmap(shm->display, shm->window, segment.shmaddr, &segment, 1, 1, 24);
  shm->fenceGc = XCreateGC(shm->display, shm->fence, 0, nullptr);
  XSync(shm->display, False);
  if (gAttachFailed || !shm->fence || !shm->fenceGc) {
    // Under the same handler: freeing what the display refused fails too.
    CloseFence(shm);
    XSync(shm->display, False);
  }
  XSetErrorHandler(previous);
}

// Whether the display has filled the fence with the last send's number: it does requests in
// order, so it has then done the send's.
bool FenceReached(const ShmPresenter* shm) {
  const auto* word = reinterpret_cast<const uint32_t*>(shm->fenceSegment.shmaddr);
  return (__atomic_load_n(word, __ATOMIC_ACQUIRE) & 0xFFFFFF) == shm->sent;
}

// Whether `e` acknowledges the last send; older ones (a wait that gave up) are passed over.
void Note(ShmPresenter* shm, const XEvent& e) {
  if (!shm->pending || e.type != shm->completionType) return;
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(e);
  if (done.drawable == shm->window && done.shmseg == shm->segment.shmseg &&
      long(done.serial - shm->lastSerial) >= 0)
    shm->pending = false;
}

}  // namespace

ShmPresenter* OpenShmPresenter(SDL_Window* window, bool fenced) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return nullptr;
  Display* display = info.info.x11.display;
  if (!LocalDisplay(display) || !XShmQueryExtension(display)) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return nullptr;
  const Visual* v = attributes.visual;
  // SDL prefers a DirectColor visual where there is one, for gamma ramps, and gives it a linear
  // colormap: its pixels are then laid out as TrueColor's.
  bool direct = v->c_class == TrueColor || v->c_class == DirectColor;
  if (attributes.depth != 24 || !direct || v->red_mask != 0xff0000 || v->green_mask != 0xff00 ||
      v->blue_mask != 0xff)
    return nullptr;
  auto* shm = new ShmPresenter;
  shm->display = display;
  shm->window = info.info.x11.window;
  shm->visual = attributes.visual;
  shm->gc = XCreateGC(display, shm->window, 0, nullptr);
  shm->completionType = XShmGetEventBase(display) + ShmCompletion;
  if (fenced) OpenFence(shm);
  return shm;
}

void CloseShmPresenter(ShmPresenter* shm) {
  if (!shm) return;
  ShmSettle(shm);
  Release(shm);
  CloseFence(shm);
  XFreeGC(shm->display, shm->gc);
  delete shm;
}

SDL_Surface* ShmSurface(ShmPresenter* shm, int width, int height) {
  ShmSettle(shm);
  if (shm->surface && shm->surface->w == width && shm->surface->h == height) return shm->surface;
  Release(shm);
  if (width <= 0 || height <= 0) return nullptr;
  XImage* image = XShmCreateImage(shm->display, shm->visual, 24, ZPixmap, nullptr, &shm->segment, unsigned(width),
                                  unsigned(height));
  if (!image) return nullptr;
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
    XDestroyImage(image);
    return nullptr;
  }
  size_t bytes = size_t(image->bytes_per_line) * size_t(height);
  if (!AttachNew(shm->display, bytes, true, &shm->segment)) {
    XDestroyImage(image);
    return nullptr;
  }
  image->data = shm->segment.shmaddr;
  shm->image = image;
  shm->surface = SDL_CreateRGBSurfaceWithFormatFrom(image->data, width, height, 32, image->bytes_per_line,
                                                   SDL_PIXELFORMAT_RGB888);
  if (!shm->surface) Release(shm);
  return shm->surface;
}

bool ShmSend(ShmPresenter* shm, const SDL_Rect* rects, int count) {
  if (!shm->image || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    // Requests are done in order: the last one's acknowledgment, or the fence filled after it,
    // covers them all.
    bool last = i == count - 1 && !shm->fence;
    if (last) shm->lastSerial = NextRequest(shm->display);
    XShmPutImage(shm->display, shm->window, shm->gc, shm->image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h),
                 last ? True : False);
  }
  if (shm->fence) {
    shm->sent = (shm->sent + 1) & 0xFFFFFF;
    XSetForeground(shm->display, shm->fenceGc, shm->sent);
    XFillRectangle(shm->display, shm->fence, shm->fenceGc, 0, 0, 1, 1);
  }
  shm->pending = true;
  XFlush(shm->display);
  return XQLength(shm->display) > 0;
}

bool ShmSettle(ShmPresenter* shm) {
  if (!shm->pending) return false;
  if (shm->fence) {
    if (!FenceReached(shm)) {
      // The display is behind: once it has answered this, it has done every request before it.
      ++shm->waits;
      XSync(shm->display, False);
    }
    shm->pending = false;
    return XQLength(shm->display) > 0;
  }
  XEvent e;
  // What the connection holds now; a window destroyed from outside answers with an error instead.
  while (shm->pending && !WindowGone() && XCheckTypedWindowEvent(shm->display, shm->window, shm->completionType, &e))
    Note(shm, e);
  if (shm->pending && !WindowGone()) {
    ++shm->waits;
    int64_t until = MonotonicNs() + kSettleNs;
    while (shm->pending && !WindowGone()) {
      int64_t left = until - MonotonicNs();
      if (left <= 0) break;
      pollfd p{ConnectionNumber(shm->display), POLLIN, 0};
      int ready = poll(&p, 1, int(left / 1000000) + 1);
      if (ready < 0 && errno != EINTR) break;
      while (shm->pending && XCheckTypedWindowEvent(shm->display, shm->window, shm->completionType, &e)) Note(shm, e);
    }
  }
  if (shm->pending) {
    // Once the display has answered this, it has done every request before it.
    XSync(shm->display, False);
    shm->pending = false;
  }
  return XQLength(shm->display) > 0;
}

bool ShmPending(const ShmPresenter* shm) { return shm && shm->pending; }

bool ShmAwaited(const ShmPresenter* shm) { return shm && shm->pending && !shm->fence; }

bool ShmTake(ShmPresenter* shm) {
  if (!ShmAwaited(shm)) return false;
  XEvent e;
  bool took = false;
  while (shm->pending && XCheckTypedWindowEvent(shm->display, shm->window, shm->completionType, &e)) {
    Note(shm, e);
    took = true;
  }
  return took;
}

void ShmNote(ShmPresenter* shm, const SDL_SysWMmsg* msg) {
  if (shm && msg && msg->subsystem == SDL_SYSWM_X11) Note(shm, msg->msg.x11.event);
}

unsigned long ShmWaits(const ShmPresenter* shm) { return shm ? shm->waits : 0; }
bool ShmFenced(const ShmPresenter* shm) { return shm && shm->fence; }

#else

struct ShmPresenter {};
ShmPresenter* OpenShmPresenter(SDL_Window*, bool) { return nullptr; }
void CloseShmPresenter(ShmPresenter*) {}
SDL_Surface* ShmSurface(ShmPresenter*, int, int) { return nullptr; }
bool ShmSend(ShmPresenter*, const SDL_Rect*, int) { return false; }
bool ShmSettle(ShmPresenter*) { return false; }
bool ShmTake(ShmPresenter*) { return false; }
bool ShmPending(const ShmPresenter*) { return false; }
bool ShmAwaited(const ShmPresenter*) { return false; }
void ShmNote(ShmPresenter*, const SDL_SysWMmsg*) {}
unsigned long ShmWaits(const ShmPresenter*) { return 0; }
bool ShmFenced(const ShmPresenter*) { return false; }

#endif

}  // namespace sdlhost
