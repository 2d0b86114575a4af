#include "platform/importers/quicklook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/importers/decoder.h"
#include "platform/importers/file_reading.h"
#include "platform/memory/memory.h"

namespace importers {
namespace {

// Enough for every decoder's magic; the header of a JPEG with a large thumbnail may need more.
constexpr size_t kSniffBytes = 4096;
constexpr size_t kHeaderBytes = 256 * 1024;

std::string ExtensionOf(const std::string& path) { return LowerExtension(ExtensionOfPath(path)); }

// The first `limit` bytes of a plain file; false for anything else or an empty file.
bool ReadStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (ok) {
    size_t want = size_t(st.st_size) < limit ? size_t(st.st_size) : limit;
    bytes->resize(want);
    const size_t got = importers::ReadUpTo(fd, bytes->data(), want);
    bytes->resize(got);
    ok = got > 0;
  }
  close(fd);
  return ok;
}

bool Sniffs(const uint8_t* data, size_t size, const std::string& ext) {
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    if ((*d)->sniff(data, size)) return true;
  }
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    if (HasExtension(**d, ext)) return true;
  }
  return false;
}

}  // namespace

bool Recognises(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadStart(path, kSniffBytes, &bytes)) return false;
  return Sniffs(bytes.data(), bytes.size(), ExtensionOf(path));
}

bool DeclaredSize(const uint8_t* data, size_t size, const std::string& extension, int32_t* width, int32_t* height,
                  const char** format) {
  // As the importers choose: by content, then by name.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Decoder* const* d = AllDecoders(); *d; ++d) {
      bool claims = pass == 0 ? (*d)->sniff(data, size) : HasExtension(**d, extension);
      if (!claims) continue;
      PictureInfo info;
      (*d)->probe(data, size, &info);
      if (info.width > 0 && info.height > 0) {
        *width = info.width;
        *height = info.height;
        if (format) *format = (*d)->name;
        return true;
      }
    }
  }
  return false;
}

std::string HeaderProblem(const std::string& path) {
  std::vector<uint8_t> bytes;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "the file cannot be found";
  if (!S_ISREG(st.st_mode)) return "not a picture Rotalune can open";
  if (st.st_size == 0) return "the file is empty";
  if (!ReadStart(path, kHeaderBytes, &bytes)) return "the file cannot be read";
  std::string ext = ExtensionOf(path);
  if (!Sniffs(bytes.data(), bytes.size(), ext)) return "not a picture Rotalune can open";
  for (int pass = 0; pass < 2; ++pass) {
    for (const Decoder* const* d = AllDecoders(); *d; ++d) {
      bool claims = pass == 0 ? (*d)->sniff(bytes.data(), bytes.size()) : HasExtension(**d, ext);
      PictureInfo info;
      if (!claims || !(*d)->probe(bytes.data(), bytes.size(), &info)) continue;
      const uint64_t needs = LoadNeeds(info);
      if (needs > memory::AvailableBytes()) return "too large to open with the memory available: needs " + memory::SizeInWords(needs);
      return std::string();
    }
  }
  int32_t w = 0, h = 0;
  if (DeclaredSize(bytes.data(), bytes.size(), ext, &w, &h, nullptr) && (w > kMaxDimension || h > kMaxDimension)) {
    return "too large: " + std::to_string(w) + " \xC3\x97 " + std::to_string(h) + " pixels, at most " +
           std::to_string(kMaxDimension);
  }
  // Only its name says picture: the content is something else.
  bool magic = false;
  for (const Decoder* const* d = AllDecoders(); *d; ++d) magic = magic || (*d)->sniff(bytes.data(), bytes.size());
  if (!magic) return "not a picture Rotalune can open";
  if (size_t(st.st_size) <= kHeaderBytes) return "damaged: the file ends early";
  // Some decoders measure what a header declares against the whole file, which only the load
  // reads: from the first bytes alone, such a file is not known to be damaged.
  return std::string();
}

bool EndsEarly(const uint8_t* data, size_t size, const char* format) {
  if (!format || !data) return false;
  if (std::strcmp(format, "jpeg") == 0) {
    // Trailing padding after the end mark is common; look a little way back.
    for (size_t back = 2; back <= 64 && back <= size; ++back) {
      if (data[size - back] == 0xFF && data[size - back + 1] == 0xD9) return false;
    }
    return true;
  }
  if (std::strcmp(format, "png") == 0) {
    static const uint8_t kIend[] = {'I', 'E', 'N', 'D'};
    return size < 8 || std::memcmp(data + size - 8, kIend, 4) != 0;
  }
  if (std::strcmp(format, "gif") == 0) return size == 0 || data[size - 1] != 0x3B;
  return false;
}

}  // namespace importers
