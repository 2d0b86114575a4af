#include "platform/memory/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <mutex>
#include <unordered_map>

namespace {

// Per thread, as each thread asks about its own last call (the chooser decodes previews on one).
thread_local OSErr gMemError = noErr;

constexpr size_t kLarge = size_t(256) << 10, kHugePage = size_t(2) << 20;

// Cleared large blocks are fresh anonymous mappings: the kernel's pages are zero already, and a
// page costs memory only once it is written, so a picture's buffer is not written whole before
// its decoder starts. The table tells DisposePtr which blocks to unmap (and their lengths).
std::mutex gMappedLock;
std::unordered_map<void*, size_t> gMapped;

void* MapZeroed(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  // One huge page more than needed, to cut an aligned block out of it.
  const size_t span = rounded + kHugePage;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(m, aligned - start);
  const uintptr_t end = start + span, blockEnd = aligned + rounded;
  if (end > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, rounded, MADV_HUGEPAGE);
  try {
    std::lock_guard<std::mutex> lock(gMappedLock);
    gMapped.emplace(p, rounded);
  } catch (...) {
    munmap(p, rounded);
    return nullptr;
  }
  return p;
}

void Release(void* p) {
  if (!p) return;
  {
    std::lock_guard<std::mutex> lock(gMappedLock);
    auto it = gMapped.find(p);
    if (it != gMapped.end()) {
      munmap(p, it->second);
      gMapped.erase(it);
      return;
    }
  }
  std::free(p);
}

// A handle is a master pointer followed by the block's size, so GetHandleSize needs no table.
struct MasterBlock {
  Ptr master;
  Size size;
  bool locked;
};

Ptr Allocate(Size byteCount, bool clear) {
  if (byteCount < 0) {
    gMemError = paramErr;
    return nullptr;
  }
  // One extra byte keeps zero-sized blocks distinct.
  const size_t bytes = size_t(byteCount) + 1;
  void* p = clear && bytes >= kLarge ? MapZeroed(bytes) : memory::Allocate(bytes, clear);
  gMemError = p ? noErr : memFullErr;
  return static_cast<Ptr>(p);
}

Handle MakeHandle(Size byteCount, bool clear) {
  Ptr data = Allocate(byteCount, clear);
  if (!data) return nullptr;
  auto* block = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
  if (!block) {
    Release(data);
    gMemError = memFullErr;
    return nullptr;
  }
  block->master = data;
  block->size = byteCount;
  block->locked = false;
  return &block->master;
}

}  // namespace

Handle NewHandleClear(Size byteCount) { return MakeHandle(byteCount, true); }
Handle NewHandle(Size byteCount) { return MakeHandle(byteCount, false); }

// Blocks never move here, so locking only records the state.
void HLock(Handle h) {
  if (h) reinterpret_cast<MasterBlock*>(h)->locked = true;
}

void DisposeHandle(Handle h) {
  if (!h) return;
  auto* block = reinterpret_cast<MasterBlock*>(h);
  Release(block->master);
  std::free(block);
}

Size GetHandleSize(Handle h) { return h ? reinterpret_cast<MasterBlock*>(h)->size : 0; }

Ptr NewPtrClear(Size byteCount) { return Allocate(byteCount, true); }
Ptr NewPtr(Size byteCount) { return Allocate(byteCount, false); }
void DisposePtr(Ptr p) { Release(p); }
OSErr MemError() { return gMemError; }

namespace memory {

void* Allocate(size_t bytes, bool clear) {
  if (bytes < kLarge) return clear ? std::calloc(1, bytes) : std::malloc(bytes);
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, rounded) != 0) return nullptr;
  // Only a hint: without transparent huge pages the block is ordinary memory.
  madvise(p, rounded, MADV_HUGEPAGE);
  if (clear) std::memset(p, 0, bytes);
  return p;
}

}  // namespace memory

namespace memory {
namespace {

// The number after `key` in a "key: value kB" file, in bytes; false without one.
bool KilobytesField(const char* file, const char* key, uint64_t* bytes) {
  std::ifstream in(file);
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
      *bytes = std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
      return true;
    }
  }
  return false;
}

// A cgroup file holding one number ("max" for none); false without one.
bool CgroupNumber(const std::string& path, uint64_t* value) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return false;
  *value = std::strtoull(word.c_str(), nullptr, 10);
  return true;
}

}  // namespace

uint64_t AvailableBytes() {
  uint64_t least = UINT64_MAX, v = 0;
  if (KilobytesField("/proc/meminfo", "MemAvailable", &v)) least = v;
  rlimit limit{};
  uint64_t mapped = 0;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      KilobytesField("/proc/self/status", "VmSize", &mapped)) {
    const uint64_t room = uint64_t(limit.rlim_cur) > mapped ? uint64_t(limit.rlim_cur) - mapped : 0;
    if (room < least) least = room;
  }
  // The unified hierarchy's entry for this process: "0::/its/path".
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.compare(0, 3, "0::") != 0) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    uint64_t most = 0, current = 0;
    if (CgroupNumber(dir + "/memory.max", &most) && CgroupNumber(dir + "/memory.current", &current)) {
      const uint64_t room = most > current ? most - current : 0;
      if (room < least) least = room;
    }
  }
  return least;
}

std::string SizeInWords(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000000000ull) {
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>((bytes + 500000) / 1000000));
  }
  return text;
}

}  // namespace memory
