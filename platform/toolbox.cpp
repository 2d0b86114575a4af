// Where one manager hands a lower one a procedure of its own, so that the lower never calls up:
// set as the process starts, before the program's first call. A picture load on the toolbox's
// thread waits in the Event Manager's wait and reports to the Dialog Manager's progress window.
// Built into each executable (not the library), so that nothing has to reach it to link it in.
#include "platform/dialogs/progress.h"
#include "platform/events/events.h"
#include "platform/importers/importers.h"

namespace {

const bool kHooksInstalled = [] {
  importers::SetBusyWaitProc(events::WaitWhileBusy);
  importers::SetBusyTurnProc(events::TakeBusyTurn);
  dialogs::InstallLoadProgress();
  return true;
}();

}  // namespace
