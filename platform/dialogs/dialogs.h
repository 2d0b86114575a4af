// Dialog Manager: modal alerts described by 'ALRT' and 'DITL' resources.
//
// ALRT fields: `size WIDTH HEIGHT`, `items DITL_ID`, `default ITEM`, `cancel ITEM`.
// DITL fields, one per item in order (items count from 1), each with `bounds T L B R` in the
// alert's content: `button "LABEL"`, `text "TEXT" [bold] [centred]`.
#pragma once

#include "platform/events/events.h"

typedef SInt16 DialogItemIndex;
typedef struct OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;
// Sees each event first; true with `itemHit` set ends the alert with that item.
typedef Boolean (*ModalFilterProcPtr)(DialogRef theDialog, EventRecord* theEvent, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;

enum : DialogItemIndex { kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2 };

// Shows alert `alertID` in front of everything and waits (timers keep firing) until a button is
// clicked, or Return or Enter (the default item) or Escape (the cancel item) is pressed. Returns
// the item hit; -1 when the alert's resources are missing. A pending quit request ends it as if
// cancelled.
DialogItemIndex Alert(SInt16 alertID, ModalFilterUPP filterProc);

namespace dialogs {

// The alert on the screen (its id), 0 when none; and the global rectangle of one of its items.
SInt16 AlertShown();
Rect AlertItemRect(DialogItemIndex item);

}  // namespace dialogs
