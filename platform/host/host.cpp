#include "platform/host/host.h"

namespace host {
namespace {
Host* gHost = nullptr;
TraceProc gTrace = nullptr;
ScreenChangeProc gScreenChange = nullptr;
}  // namespace

Host* Current() {
  if (!gHost) gHost = CreateDefaultHost();
  return gHost;
}

void SetCurrent(Host* h) { gHost = h; }

void SetScreenChangeProc(ScreenChangeProc proc) { gScreenChange = proc; }

void ScreenChanged() {
  if (gScreenChange) gScreenChange();
}

void Trace(const char* line) {
  if (gTrace) gTrace(line);
}

void SetTraceProc(TraceProc proc) { gTrace = proc; }

}  // namespace host
