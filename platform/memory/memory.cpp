#include "platform/memory/memory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Per thread, as each thread asks about its own last call (the chooser decodes previews on one).
thread_local OSErr gMemError = noErr;

constexpr size_t kLarge = size_t(256) << 10, kHugePage = size_t(2) << 20;

// A big cleared block is a picture's buffer (or a progressive JPEG's coefficients), which its
// decoder and then the program's keying pass write whole. Faulting its fresh pages in costs more
// than the writing (on a virtual machine, 0.05 to 0.4 s for 576 MB on one thread, and huge pages
// may stall on compaction), and when a load is cancelled early the keying pass would pay all of it
// between the quit and the exit. So from this size up, a few threads fault the block in ahead of
// its writers, top down as they write, with MADV_POPULATE_WRITE, which leaves the contents as they
// are: the pages are zero whether a writer or a populator comes first. Blocks are filled in the
// order they were made: a picture's buffer before its decoder's coefficients, as a load stopped
// during the scans goes on to key the whole buffer. Only a block that fits in what the process can still
// be given is populated; the rest are faulted in by their writers.
constexpr size_t kPopulateFrom = size_t(32) << 20, kPopulateChunk = size_t(2) << 20;
constexpr unsigned kMostPopulators = 2;

struct Populating {
  char* base = nullptr;
  size_t length = 0;
  size_t next = 0;  // the next chunk's offset
  int active = 0;   // chunks being populated
};

// The threads are made once, all before any of them starts: each thread's stack is a mapping,
// which would wait for every fault in progress. A child forked once they run has none of them:
// it fills nothing, and waits for none of them and joins none at its exit.
struct Populators {
  std::mutex lock;
  std::condition_variable wake, idle;
  std::vector<Populating*> blocks;  // with chunks left, in the order they were made
  std::vector<std::thread>* threads = nullptr;  // the forked child's are its parent's, never joined
  bool started = false, closed = false, refused = false, forked = false;

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [this] { return closed || (started && !blocks.empty()); });
      if (closed) return;
      Populating* b = blocks.front();
      const size_t at = b->next;
      b->next += kPopulateChunk;
      if (b->next >= b->length) blocks.erase(blocks.begin());
      ++b->active;
      hold.unlock();
      bool unknown = false;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
      unknown = madvise(b->base + at, std::min(kPopulateChunk, b->length - at), MADV_POPULATE_WRITE) != 0 &&
                errno == EINVAL;
#endif
      hold.lock();
      --b->active;
      // A kernel without it (before 5.14) refuses: the writers fault the pages in themselves.
      if (unknown) {
        refused = true;
        blocks.clear();
      }
      if (b->active == 0) idle.notify_all();
    }
  }
  // Under `lock`.
  void Start() {
    started = true;
    threads = new (std::nothrow) std::vector<std::thread>;
    if (!threads || pthread_atfork(LockForFork, UnlockAfterFork, ForgetAfterFork) != 0) return;
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    try {
      for (unsigned i = 0; i < std::min(kMostPopulators, cores - 1); ++i) threads->emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the writers fault in what is left.
    }
  }
  static void LockForFork();
  static void UnlockAfterFork();
  static void ForgetAfterFork();
  std::unique_ptr<Populating> Add(void* p, size_t length) {
    std::unique_ptr<Populating> b;
    std::lock_guard<std::mutex> hold(lock);
    if (closed || refused) return b;
    if (!started) Start();
    if (!threads || threads->empty()) return b;
    b = std::make_unique<Populating>();
    b->base = static_cast<char*>(p);
    b->length = length;
    blocks.push_back(b.get());
    wake.notify_all();
    return b;
  }
  // Once this returns no thread touches the block: at most a chunk a thread is left to finish.
  void Remove(Populating* b) {
    std::unique_lock<std::mutex> hold(lock);
    blocks.erase(std::remove(blocks.begin(), blocks.end(), b), blocks.end());
    idle.wait(hold, [this, b] { return forked || b->active == 0; });
  }
  void Close() {
    std::vector<std::thread>* joining = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock);
      closed = true;
      blocks.clear();
      std::swap(joining, threads);
    }
    wake.notify_all();
    if (!joining) return;
    for (std::thread& t : *joining) t.join();
    delete joining;
  }
};
Populators gPopulators;

void Populators::LockForFork() { gPopulators.lock.lock(); }
void Populators::UnlockAfterFork() { gPopulators.lock.unlock(); }
// Kept where the leak checker sees it: destroying threads never joined would end the process.
std::vector<std::thread>* gParentsThreads = nullptr;
// The condition variables count the parent's threads among their waiters, and destroying one
// would wait for them: the child starts them afresh.
void Populators::ForgetAfterFork() {
  new (&gPopulators.wake) std::condition_variable;
  new (&gPopulators.idle) std::condition_variable;
  gParentsThreads = gPopulators.threads;
  gPopulators.threads = nullptr;
  gPopulators.blocks.clear();
  gPopulators.refused = gPopulators.forked = true;
  gPopulators.lock.unlock();
}

std::unique_ptr<Populating> StartPopulating(void* p, size_t length) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (length < kPopulateFrom || length > memory::AvailableBytes()) return nullptr;
  return gPopulators.Add(p, length);
#else
  (void)p;
  (void)length;
  return nullptr;
#endif
}

// Cleared large blocks are fresh anonymous mappings: the kernel's pages are zero already. The
// table tells DisposePtr which blocks to unmap, their lengths, and their populators to stop first.
struct Mapped {
  size_t length = 0;
  std::unique_ptr<Populating> fill;
};
std::mutex gMappedLock;
std::unordered_map<void*, Mapped> gMapped;

// The populators are stopped and joined before the process ends, whatever blocks are still held.
struct StopAtExit {
  ~StopAtExit() { gPopulators.Close(); }
} gStopAtExit;

void* MapZeroed(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  // A current kernel places a mapping of whole huge pages on a huge page's boundary; elsewhere one
  // huge page more is mapped, to cut an aligned block out of it. Each change to the mappings waits
  // for the faults in progress (other blocks' populators), so the fewer the better.
  void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if ((reinterpret_cast<uintptr_t>(p) & (kHugePage - 1)) != 0) {
    munmap(p, rounded);
    const size_t span = rounded + kHugePage;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(m, aligned - start);
    const uintptr_t end = start + span, blockEnd = aligned + rounded;
    if (end > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
    p = reinterpret_cast<void*>(aligned);
  }
  madvise(p, rounded, MADV_HUGEPAGE);
  Mapped block;
  block.length = rounded;
  try {
    block.fill = StartPopulating(p, rounded);
    std::lock_guard<std::mutex> lock(gMappedLock);
    gMapped.emplace(p, std::move(block));
  } catch (...) {
    if (block.fill) gPopulators.Remove(block.fill.get());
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
      if (it->second.fill) gPopulators.Remove(it->second.fill.get());
      munmap(p, it->second.length);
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
