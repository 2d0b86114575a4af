#include "platform/memory/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Per thread, as each thread asks about its own last call (the chooser decodes previews on one).
thread_local OSErr gMemError = noErr;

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
  void* p = memory::Allocate(size_t(byteCount) + 1, clear);
  gMemError = p ? noErr : memFullErr;
  return static_cast<Ptr>(p);
}

Handle MakeHandle(Size byteCount, bool clear) {
  Ptr data = Allocate(byteCount, clear);
  if (!data) return nullptr;
  auto* block = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
  if (!block) {
    std::free(data);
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

void HUnlock(Handle h) {
  if (h) reinterpret_cast<MasterBlock*>(h)->locked = false;
}

void DisposeHandle(Handle h) {
  if (!h) return;
  auto* block = reinterpret_cast<MasterBlock*>(h);
  std::free(block->master);
  std::free(block);
}

Size GetHandleSize(Handle h) { return h ? reinterpret_cast<MasterBlock*>(h)->size : 0; }

Ptr NewPtrClear(Size byteCount) { return Allocate(byteCount, true); }
Ptr NewPtr(Size byteCount) { return Allocate(byteCount, false); }
void DisposePtr(Ptr p) { std::free(p); }
OSErr MemError() { return gMemError; }

namespace memory {

void* Allocate(size_t bytes, bool clear) {
  constexpr size_t kLarge = size_t(256) << 10, kHugePage = size_t(2) << 20;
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
