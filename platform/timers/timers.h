// Event-loop timers. They fire on the main thread, only from inside the toolbox's waits.
#pragma once

#include "platform/types/types.h"

typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;
typedef double EventTimerInterval;  // seconds
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;

EventLoopRef GetCurrentEventLoop();
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine);
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);

namespace timers {

// When the next timer is due, on the host clock; INT64_MAX when none is.
int64_t NextDeadlineNs();
// Fires every timer due at `nowNs`, once each. A timer whose callback is running is not fired.
void FireDue(int64_t nowNs);

// Called after each timer callback returns, with the number of callbacks run so far.
typedef void (*AfterFireProc)(EventLoopTimerRef timer, uint64_t firedCount);
void SetAfterFireProc(AfterFireProc proc);
uint64_t FiredCount();

void ResetForTesting();

}  // namespace timers
