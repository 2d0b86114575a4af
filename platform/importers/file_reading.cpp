#include "platform/importers/file_reading.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace importers {

size_t ReadUpTo(int fd, uint8_t* into, size_t want) {
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, into + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

size_t Source::Read(uint64_t at, void* into, size_t n) const {
  if (at >= size) return 0;
  if (n > size - at) n = size_t(size - at);
  if (fd < 0) {
    std::memcpy(into, data + at, n);
    return n;
  }
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, static_cast<uint8_t*>(into) + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // cut shorter, or an error reading it: the data ends here
    got += size_t(r);
  }
  return got;
}

std::string LowerExtension(const std::string& extension) {
  std::string ext = extension;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext;
}

bool HasExtension(const Decoder& d, const std::string& ext) {
  for (const char* const* e = d.extensions; e && *e; ++e) {
    if (ext == *e) return true;
  }
  return false;
}

std::string ExtensionOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

const Decoder* ChooseDecoder(const uint8_t* data, size_t size, const std::string& extension, PictureInfo* info) {
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    PictureInfo probed;
    if ((*d)->sniff && (*d)->sniff(data, size) && (*d)->probe(data, size, &probed)) {
      *info = probed;
      return *d;
    }
  }
  const std::string ext = LowerExtension(extension);
  if (ext.empty()) return nullptr;
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    PictureInfo probed;
    if (HasExtension(**d, ext) && (*d)->probe(data, size, &probed)) {
      *info = probed;
      return *d;
    }
  }
  return nullptr;
}

namespace {

// The mappings in use, for the bus-error handler: a fault inside one is a file cut short.
constexpr int kMappings = 64;
std::atomic<uintptr_t> gMapBase[kMappings];
std::atomic<size_t> gMapLength[kMappings];
struct sigaction gPreviousBusError;

// Past a mapped file's end, once it was cut shorter, the rest of the mapping becomes zero pages
// and the read is tried again; other faults go where they went before.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (int i = 0; i < kMappings; ++i) {
    const uintptr_t base = gMapBase[i].load(std::memory_order_acquire);
    const size_t length = gMapLength[i].load(std::memory_order_acquire);
    if (base == 0 || at < base || at - base >= length) continue;
    const uintptr_t page = at & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
    if (mmap(reinterpret_cast<void*>(page), base + length - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0) != MAP_FAILED)
      return;
  }
  if (gPreviousBusError.sa_flags & SA_SIGINFO) {
    if (gPreviousBusError.sa_sigaction) return gPreviousBusError.sa_sigaction(signal, info, context);
  } else if (gPreviousBusError.sa_handler != SIG_DFL && gPreviousBusError.sa_handler != SIG_IGN) {
    return gPreviousBusError.sa_handler(signal);
  }
  // The default action: the fault comes again as the handler returns.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &plain, nullptr);
}

void WatchBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gPreviousBusError);
  });
}

// Keeps the mapping where the handler sees it; false when all places are taken (the mapping is
// then not used).
bool Register(const void* base, size_t length) {
  for (int i = 0; i < kMappings; ++i) {
    uintptr_t expected = 0;
    if (gMapBase[i].compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(base))) {
      gMapLength[i].store(length, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void Unregister(const void* base) {
  for (int i = 0; i < kMappings; ++i) {
    if (gMapBase[i].load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(base)) {
      gMapLength[i].store(0, std::memory_order_release);
      gMapBase[i].store(0, std::memory_order_release);
    }
  }
}

}  // namespace

MappedFile::~MappedFile() {
  if (fd >= 0) close(fd);
  if (!data) return;
  if (fromFile) Unregister(data);
  munmap(const_cast<uint8_t*>(data), size);
}

void MappedFile::DropResident() const {
  if (data && fromFile) madvise(const_cast<uint8_t*>(data), size, MADV_DONTNEED);
}

OSErr MapWholeFile(const std::string& path, std::unique_ptr<MappedFile>* file) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are mapped.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fnfErr;
  struct stat st;
  OSErr err = noErr;
  if (fstat(fd, &st) != 0) {
    err = ioErr;
  } else if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    err = cantFindHandler;
  } else if (uint64_t(st.st_size) > SIZE_MAX / 2) {
    err = memFullErr;
  } else {
    WatchBusErrors();
    const size_t length = size_t(st.st_size);
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    bool fromFile = base != MAP_FAILED;
    if (fromFile && !Register(base, length)) {
      munmap(base, length);
      fromFile = false;
    }
    if (!fromFile) {
      // A file system that cannot map files, or more files mapped at once than the bus-error
      // handler watches: the bytes are read into memory of their own.
      base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base != MAP_FAILED && ReadUpTo(fd, static_cast<uint8_t*>(base), length) == 0) {
        munmap(base, length);
        base = MAP_FAILED;
        err = ioErr;
      }
    }
    auto mapped = std::unique_ptr<MappedFile>(new (std::nothrow) MappedFile);
    if (base == MAP_FAILED || !mapped) {
      if (base != MAP_FAILED) munmap(base, length);
      if (err == noErr) err = memFullErr;
    } else {
      mapped->fromFile = fromFile;
      // Read ahead: decoders mostly go from the start to the end.
      madvise(base, size_t(st.st_size), MADV_SEQUENTIAL);
      mapped->data = static_cast<const uint8_t*>(base);
      mapped->size = size_t(st.st_size);
      mapped->fd = fd;
      fd = -1;
      *file = std::move(mapped);
    }
  }
  if (fd >= 0) close(fd);
  return err;
}

}  // namespace importers
