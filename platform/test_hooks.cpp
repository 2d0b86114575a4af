/*
 * Forwards a driver's settings and queries to the managers that own them, holding only two
 * callbacks of its own. Each callback sits behind an adapter with the signature its manager
 * expects, registered only while the callback is non-null, so the adapters call it unchecked.
 */
#include "platform/test_hooks.h"

#include "platform/dialogs/progress.h"
#include "platform/navigation/dialog.h"
#include "platform/navigation/navigation.h"
#include "platform/process/process.h"
#include "platform/timers/timers.h"

namespace testhooks {
namespace {

ChooserAnswerProc gChooserAnswer = nullptr;
AfterTickProc gAfterTick = nullptr;

navigation::ScriptedAnswer AnswerChooser(std::string* path) {
  switch (gChooserAnswer(path)) {
    case ChooserAnswer::Chosen: return navigation::ScriptedAnswer::Chosen;
    case ChooserAnswer::Cancelled: return navigation::ScriptedAnswer::Cancelled;
    // Drawn falls out to NoScript, the same answer as any value outside the enum.
    case ChooserAnswer::Drawn: break;
  }
  return navigation::ScriptedAnswer::NoScript;
}

// The ref is dropped; for a one-shot timer it already names nothing, as FireDue removes such a
// timer before calling here.
void AfterFire(EventLoopTimerRef, uint64_t firedCount) { gAfterTick(firedCount); }

}  // namespace

void SetChooserAnswerProc(ChooserAnswerProc proc) {
  gChooserAnswer = proc;
  navigation::SetScriptedAnswerProc(proc ? AnswerChooser : nullptr);
}

void SetChooserSettles(bool settles) { navigation::SetChooserSettles(settles); }
bool ChooserIsUp() { return navigation::ChooserIsUp(); }

void SetAfterTickProc(AfterTickProc proc) {
  gAfterTick = proc;
  timers::SetAfterFireProc(proc ? AfterFire : nullptr);
}

uint64_t TicksFired() { return timers::FiredCount(); }

void SetLoadProgressAfter(int milliseconds) { dialogs::SetLoadProgressAfter(milliseconds); }

void SetAquaMenuLayout(bool on) { process::SetAquaMenuLayout(on); }

bool ReadPortPixels(GrafPtr port, PortPixels* pixels) {
  if (!port || !pixels || !port->pixMap.baseAddr) return false;
  const PixMap& pm = port->pixMap;
  // Every refusal comes before the first write, so on false `*pixels` is untouched.
  if (pm.pixelSize != 32 && pm.pixelSize != 16) return false;
  pixels->base = quickdraw::ReadablePixels(port);
  pixels->rowBytes = pm.rowBytes;
  // Size follows portRect: left 10 and right 110 give 100 columns, whatever rowBytes is.
  pixels->width = port->portRect.right - port->portRect.left;
  pixels->height = port->portRect.bottom - port->portRect.top;
  pixels->depth = pm.pixelSize;
  return true;
}

}  // namespace testhooks
