#include "platform/timers/timers.h"

#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "platform/host/host.h"
#include "platform/types/ref_table.h"

// Each timer keeps its own fixed-rate schedule: slot k is due at first + k * interval. A timer
// that fires late fires once and resumes at the next slot after the present, so missed slots are
// skipped, never bunched.
struct OpaqueEventLoopTimerRef {
  EventLoopTimerUPP proc;
  void* userData;
  int64_t firstNs;
  int64_t intervalNs;  // 0: fires once
  int64_t nextNs;
  bool running;
  bool removed;
  uintptr_t ref;  // the token handed out; names nothing once the timer is removed
};

namespace {

struct OpaqueLoop {};
OpaqueLoop gMainLoop;

// Never destroyed: an installed timer lives until the process ends, and stays reachable to the
// leak checker, which looks after static destructors have run.
std::vector<OpaqueEventLoopTimerRef*>& Timers() {
  static auto* timers = new std::vector<OpaqueEventLoopTimerRef*>;
  return *timers;
}

// The tokens EventLoopTimerRefs are, so that a removed timer's ref never removes the timer made
// after it at the same address. Never destroyed, as the list is not.
RefTable<OpaqueEventLoopTimerRef>& Table() {
  static auto* table = new RefTable<OpaqueEventLoopTimerRef>(0x544D);
  return *table;
}

EventLoopTimerRef RefOf(const OpaqueEventLoopTimerRef* t) { return reinterpret_cast<EventLoopTimerRef>(t->ref); }

void Remove(OpaqueEventLoopTimerRef* t) {
  if (t->removed) return;
  t->removed = true;
  Table().Leave(t->ref);
}

uint64_t gFiredCount = 0;
int gFiring = 0;  // depth of FireDue: a callback may re-enter it through a modal wait
timers::AfterFireProc gAfterFire = nullptr;

int64_t SecondsToNs(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 1e9) return INT64_MAX / 4;
  return std::llround(seconds * 1e9);
}

void Reschedule(OpaqueEventLoopTimerRef* t, int64_t nowNs) {
  if (t->intervalNs <= 0) {
    Remove(t);
    return;
  }
  int64_t slots = (nowNs - t->firstNs) / t->intervalNs + 1;
  t->nextNs = t->firstNs + slots * t->intervalNs;
}

// Frees removed timers, once no FireDue is walking the list (nor running a removed timer's
// callback).
void Sweep() {
  if (gFiring > 0) return;
  std::vector<OpaqueEventLoopTimerRef*>& all = Timers();
  size_t kept = 0;
  for (OpaqueEventLoopTimerRef* t : all) {
    if (t->removed) {
      delete t;
    } else {
      all[kept++] = t;
    }
  }
  all.resize(kept);
}

}  // namespace

EventLoopRef GetCurrentEventLoop() { return reinterpret_cast<EventLoopRef>(&gMainLoop); }

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine) { return userRoutine; }

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
  if (outTimer) *outTimer = nullptr;
  if (!inEventLoop || !inTimerProc) return paramErr;
  auto* t = new (std::nothrow) OpaqueEventLoopTimerRef{};
  if (!t) return memFullErr;
  t->proc = inTimerProc;
  t->userData = inTimerData;
  t->firstNs = host::Current()->NowNs() + SecondsToNs(inFireDelay);
  t->intervalNs = SecondsToNs(inInterval);
  t->nextNs = t->firstNs;
  t->ref = Table().Enter(t);
  if (!t->ref) {
    delete t;
    return memFullErr;
  }
  try {
    Timers().push_back(t);
  } catch (const std::bad_alloc&) {
    Table().Leave(t->ref);
    delete t;
    return memFullErr;
  }
  if (outTimer) *outTimer = RefOf(t);
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  OpaqueEventLoopTimerRef* t = Table().Find(reinterpret_cast<uintptr_t>(inTimer));
  if (!t) return paramErr;  // removed already, or never a timer
  Remove(t);
  Sweep();
  return noErr;
}

namespace timers {

int64_t NextDeadlineNs() {
  int64_t next = INT64_MAX;
  for (const OpaqueEventLoopTimerRef* t : Timers()) {
    if (!t->removed && !t->running && t->nextNs < next) next = t->nextNs;
  }
  return next;
}

void FireDue(int64_t nowNs) {
  // Indexes, not iterators: a callback may install timers, or re-enter through a modal loop.
  ++gFiring;
  for (size_t i = 0; i < Timers().size(); ++i) {
    OpaqueEventLoopTimerRef* t = Timers()[i];
    if (t->removed || t->running || t->nextNs > nowNs) continue;
    t->running = true;
    t->proc(RefOf(t), t->userData);
    t->running = false;
    ++gFiredCount;
    Reschedule(t, host::Current()->NowNs());
    if (gAfterFire) gAfterFire(RefOf(t), gFiredCount);
  }
  --gFiring;
  Sweep();
}

void SetAfterFireProc(AfterFireProc proc) { gAfterFire = proc; }
uint64_t FiredCount() { return gFiredCount; }

void ResetForTesting() {
  for (OpaqueEventLoopTimerRef* t : Timers()) {
    if (!t->removed) Table().Leave(t->ref);
    delete t;
  }
  Timers().clear();
  gFiring = 0;
  gFiredCount = 0;
  gAfterFire = nullptr;
}

}  // namespace timers
