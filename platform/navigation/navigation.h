// Navigation Services: the modal file chooser and its reply.
#pragma once

#include <string>

#include "platform/appleevents/appleevents.h"
#include "platform/types/types.h"

// Which file types the chooser offers: 8 + 4 * osTypeCount bytes in a handle.
struct NavTypeList {
  OSType componentSignature;
  SInt16 reserved;
  SInt16 osTypeCount;
  OSType osType[1];  // osTypeCount codes follow in the handle
};
typedef NavTypeList* NavTypeListPtr;
typedef NavTypeListPtr* NavTypeListHandle;
static_assert(sizeof(NavTypeList) == 12);

struct NavReplyRecord {
  UInt16 version;
  Boolean validRecord;        // a choice was made
  Boolean replacing;
  Boolean isStationery;
  Boolean translationNeeded;
  AEDescList selection;       // one 'fss ' item per chosen file
  SInt16 keyScript;
  Handle fileTranslation;
  UInt32 reserved1;
  char reserved[231];
};

struct NavDialogOptions {
  UInt16 version;
  UInt32 dialogOptionFlags;
  Point location;             // (-1, -1): the default place
  Str255 clientName;
  Str255 windowTitle;
  Str255 actionButtonLabel;
  Str255 cancelButtonLabel;
  Str255 savedFileName;
  Str255 message;
  UInt32 preferenceKey;
  Handle popupExtension;
  char reserved[494];
};

typedef SInt32 NavEventCallbackMessage;
typedef UInt16 NavFilterModes;
struct NavCBRec;
typedef NavCBRec* NavCBRecPtr;
typedef void (*NavEventProcPtr)(NavEventCallbackMessage callBackSelector, NavCBRecPtr callBackParms,
                                void* callBackUD);
typedef Boolean (*NavPreviewProcPtr)(NavCBRecPtr callBackParms, void* callBackUD);
typedef Boolean (*NavObjectFilterProcPtr)(AEDesc* theItem, void* info, void* callBackUD,
                                          NavFilterModes filterMode);
typedef NavEventProcPtr NavEventUPP;
typedef NavPreviewProcPtr NavPreviewUPP;
typedef NavObjectFilterProcPtr NavObjectFilterUPP;

// Puts up the chooser for one existing file whose type `typeList` accepts (every type when it is
// NULL or empty; '????' accepts files of unknown type). noErr with validRecord true and a
// one-item selection, or userCanceledErr with validRecord false. The reply is always set, so
// NavDisposeReply may follow any outcome. The event, preview and filter procedures are not called.
OSErr NavChooseFile(AEDesc* defaultLocation, NavReplyRecord* reply, NavDialogOptions* dialogOptions,
                    NavEventUPP eventProc, NavPreviewUPP previewProc, NavObjectFilterUPP filterProc,
                    NavTypeListHandle typeList, void* callBackUD);
// Disposes the selection (validRecord keeps its value). Safe to call twice.
OSErr NavDisposeReply(NavReplyRecord* reply);

namespace navigation {

// A scripted answer replaces the drawn dialog (automation, tests).
enum class ScriptedAnswer {
  Chosen,     // `*path` names the chosen file, taken as given whatever its type
  Cancelled,
  NoScript,   // no answer scripted: the drawn dialog comes up
};
typedef ScriptedAnswer (*ScriptedAnswerProc)(std::string* path);
// NULL removes it.
void SetScriptedAnswerProc(ScriptedAnswerProc proc);

// Whether a type list accepts `fileType`.
bool TypeListAccepts(NavTypeListHandle typeList, OSType fileType);

}  // namespace navigation
