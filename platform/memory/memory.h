// Memory Manager: handles and pointers. Every allocation failure returns NULL; nothing throws.
#pragma once

#include "platform/types/types.h"

Handle NewHandleClear(Size byteCount);
Handle NewHandle(Size byteCount);
void HLock(Handle h);
void HUnlock(Handle h);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
Ptr NewPtrClear(Size byteCount);
Ptr NewPtr(Size byteCount);
void DisposePtr(Ptr p);
OSErr MemError();
