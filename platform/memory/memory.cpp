#include "platform/memory/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
