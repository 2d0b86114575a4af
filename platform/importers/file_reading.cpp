#include "platform/importers/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/memory/memory.h"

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

namespace {

// Larger files are refused rather than read whole.
constexpr off_t kMaxFileSize = off_t(1) << 30;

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

}  // namespace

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

OSErr ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>* bytes, size_t* size) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fnfErr;
  struct stat st;
  OSErr err = noErr;
  if (fstat(fd, &st) != 0) {
    err = ioErr;
  } else if (!S_ISREG(st.st_mode)) {
    err = cantFindHandler;
  } else if (st.st_size <= 0) {
    err = cantFindHandler;
  } else if (st.st_size > kMaxFileSize || uint64_t(st.st_size) > memory::AvailableBytes()) {
    err = memFullErr;
  } else {
    size_t want = size_t(st.st_size);
    bytes->reset(new (std::nothrow) uint8_t[want]);
    if (!*bytes) {
      err = memFullErr;
    } else {
      const size_t got = ReadUpTo(fd, bytes->get(), want);
      *size = got;
      if (got == 0) err = ioErr;
    }
  }
  close(fd);
  return err;
}

}  // namespace importers
