// Offscreen worlds at their limits, rectangles, and the Memory Manager's refusals.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory/memory.h"
#include "platform/quartz/quartz.h"
#include "platform/quickdraw/quickdraw.h"

// Under AddressSanitizer an impossible allocation aborts by default; the C library returns NULL,
// and that is the behaviour under test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(Worlds, OnePixelWideWorldsTakeTheSmallestStrideAndCanBeDrawn) {
  struct Case {
    OSType format;
    long rowBytes;
    UInt32 drawn;  // opaque red as the format reads back
  };
  for (const Case& tc : {Case{k32ARGBPixelFormat, 4, 0xFFFF0000}, Case{k16BE555PixelFormat, 2, 0xFFFF0000}}) {
    SCOPED_TRACE(tc.rowBytes);
    std::vector<uint32_t> buffer(4, 0);  // 16 bytes, 3 rows used
    Rect bounds;
    SetRect(&bounds, 0, 0, 1, 3);
    GWorldPtr gw = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&gw, tc.format, &bounds, nullptr, nullptr, 0, buffer.data(), tc.rowBytes), noErr);
    ASSERT_NE(gw, nullptr);
    EXPECT_EQ(GetPixRowBytes(GetGWorldPixMap(gw)), tc.rowBytes);
    EXPECT_EQ(GetPixBaseAddr(GetGWorldPixMap(gw)), reinterpret_cast<Ptr>(buffer.data()));
    CGContextRef c = nullptr;
    ASSERT_EQ(CreateCGContextForPort(gw, &c), noErr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 1, 1, 1));  // the middle row
    CGContextRelease(c);
    EXPECT_EQ(quickdraw::ReadPixelARGB(gw, 0, 1), tc.drawn);
    EXPECT_EQ(quickdraw::ReadPixelARGB(gw, 0, 0), 0u);
    EXPECT_EQ(quickdraw::ReadPixelARGB(gw, 0, 2), 0u);
    // Nothing past the last row is touched.
    const auto* bytes = reinterpret_cast<const UInt8*>(buffer.data());
    for (long i = 3 * tc.rowBytes; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
    DisposeGWorld(gw);
  }
}

TEST(Worlds, BadRequestsGiveNoWorld) {
  std::vector<uint32_t> buffer(64, 0);
  struct Case {
    const char* name;
    OSType format;
    short left, top, right, bottom;
    bool withBuffer;
    long rowBytes;
  };
  const Case cases[] = {
      {"empty", k32ARGBPixelFormat, 0, 0, 0, 4, true, 16},
      {"no height", k32ARGBPixelFormat, 0, 0, 4, 0, true, 16},
      {"negative width", k32ARGBPixelFormat, 0, 0, -4, 4, true, 16},
      {"negative height", k16BE555PixelFormat, 0, 0, 4, -1, true, 16},
      {"unsupported format", 'RGBA', 0, 0, 4, 4, true, 16},
      {"24-bit format", 24, 0, 0, 4, 4, true, 16},
      {"null buffer", k32ARGBPixelFormat, 0, 0, 4, 4, false, 16},
      {"row bytes too small", k32ARGBPixelFormat, 0, 0, 4, 4, true, 15},
      {"16-bit row bytes too small", k16BE555PixelFormat, 0, 0, 4, 4, true, 7},
      {"negative row bytes", k32ARGBPixelFormat, 0, 0, 4, 4, true, -16},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rect bounds;
    SetRect(&bounds, tc.left, tc.top, tc.right, tc.bottom);
    GWorldPtr gw = reinterpret_cast<GWorldPtr>(&buffer);  // must be cleared
    EXPECT_NE(QTNewGWorldFromPtr(&gw, tc.format, &bounds, nullptr, nullptr, 0,
                                 tc.withBuffer ? buffer.data() : nullptr, tc.rowBytes),
              noErr);
    EXPECT_EQ(gw, nullptr);
  }
  EXPECT_EQ(GetGWorldPixMap(nullptr), nullptr);
}

TEST(Worlds, SetRectTakesLeftTopRightBottom) {
  Rect r;
  SetRect(&r, 1, 2, 30, 40);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  // Sizes beyond 16 bits go in as their low 16 bits.
  SetRect(&r, 0, 0, short(70000 & 0xFFFF), 1);
  EXPECT_EQ(r.right, short(4464));
}

TEST(Memory, ClearedBlocksAreZeroAndImpossibleSizesGiveNull) {
  for (Size size : {Size(0), Size(1), Size(64), Size(1 << 20), Size(3 << 20)}) {
    // A cleared block may be memory just given back full of something else.
    Ptr used = NewPtr(size);
    ASSERT_NE(used, nullptr) << size;
    std::memset(used, 0xAB, size_t(size));
    DisposePtr(used);
    Ptr p = NewPtrClear(size);
    ASSERT_NE(p, nullptr) << size;
    for (Size i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " at " << i;
    DisposePtr(p);
    Handle h = NewHandleClear(size);
    ASSERT_NE(h, nullptr) << size;
    ASSERT_TRUE(size == 0 || *h != nullptr);
    EXPECT_EQ(GetHandleSize(h), size);
    for (Size i = 0; i < size; ++i) ASSERT_EQ((*h)[i], 0) << size << " at " << i;
    DisposeHandle(h);
  }
  for (Size size : {Size(LONG_MAX), Size(LONG_MAX - 1), Size(-1), Size(LONG_MIN)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(NewPtrClear(size), nullptr);
    EXPECT_NE(MemError(), noErr);
    EXPECT_EQ(NewPtr(size), nullptr);
    EXPECT_EQ(NewHandleClear(size), nullptr);
    EXPECT_NE(MemError(), noErr);
    EXPECT_EQ(NewHandle(size), nullptr);
  }
  Ptr p = NewPtrClear(8);
  EXPECT_EQ(MemError(), noErr);
  DisposePtr(p);
  DisposePtr(nullptr);
  DisposeHandle(nullptr);
}

// Pages of `p` not yet resident.
size_t MissingPages(const void* p, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(p), bytes, resident.data()) != 0) return resident.size();
  size_t missing = 0;
  for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
  return missing;
}

// A picture-sized cleared block is faulted in behind its writer's back: what the writer put there
// stays, the rest stays zero, and the pages come in without being written.
TEST(Memory, BigClearedBlocksArePopulatedWithoutLosingWrites) {
  void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool canPopulate = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  munmap(probe, 4096);
  if (!canPopulate) GTEST_SKIP() << "the kernel cannot populate pages";

  const size_t size = size_t(96) << 20;
  // Written at once, from the top as a decoder does and at the bottom, while the block fills.
  Ptr p = NewPtrClear(Size(size));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < size / 8; i += 4093) p[i] = char(1 + i % 251);
  std::memset(p + size - 4096, 0x5A, 4096);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (MissingPages(p, size) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(MissingPages(p, size), 0u);
  for (size_t i = 0; i < size - 4096; ++i) {
    const char want = i < size / 8 && i % 4093 == 0 ? char(1 + i % 251) : 0;
    ASSERT_EQ(p[i], want) << "at " << i;
  }
  for (size_t i = size - 4096; i < size; ++i) ASSERT_EQ(p[i], 0x5A) << "at " << i;
  DisposePtr(p);

  // Given back while it is still being filled: the fill stops before the pages go.
  for (int i = 0; i < 8; ++i) {
    Ptr q = NewPtrClear(Size(size));
    ASSERT_NE(q, nullptr);
    q[size / 2] = 1;
    DisposePtr(q);
  }

  // The process ends while blocks are being filled, held or given back: the fill's threads are
  // stopped and joined first (the sanitizer builds fail the child otherwise).
  for (bool giveBack : {false, true}) {
    SCOPED_TRACE(giveBack ? "given back" : "held");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Ptr a = NewPtrClear(Size(size));
      Ptr b = NewPtrClear(Size(size));
      if (!a || !b) _exit(2);
      if (giveBack) DisposePtr(a);
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
