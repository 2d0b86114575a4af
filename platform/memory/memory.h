// Memory Manager: handles and pointers. Every allocation failure returns NULL; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types/types.h"

Handle NewHandleClear(Size byteCount);
Handle NewHandle(Size byteCount);
void HLock(Handle h);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
// From 256 KiB up, fresh zero pages from the kernel; from 32 MiB up (a picture's buffer) they are
// faulted in by threads of the Memory Manager's own, ahead of the caller's writes.
Ptr NewPtrClear(Size byteCount);
Ptr NewPtr(Size byteCount);
void DisposePtr(Ptr p);
OSErr MemError();

namespace memory {

// A block of `bytes` for std::free, zeroed if `clear`, NULL when it cannot be had. Blocks from
// 256 KiB up (pictures, window stores, the screen) are 2 MiB-aligned and rounded up to whole
// 2 MiB, and the kernel is asked to back them with huge pages: each frame of the animation walks
// the picture across and a window store row by row, and on a virtual machine its misses of the
// address translation caches cost it more than its drawing.
void* Allocate(size_t bytes, bool clear);

// What the process can still be given, in bytes: the least of the system's available memory
// (MemAvailable), the address space its RLIMIT_AS leaves, and what its cgroup's memory.max leaves.
// UINT64_MAX when none of them can be read.
uint64_t AvailableBytes();

// A size in plain words: "850 MB", "2.6 GB".
std::string SizeInWords(uint64_t bytes);

}  // namespace memory
