// Apple Event Manager: handlers keyed by class and id, and typed descriptor lists.
#pragma once

#include "platform/events/events.h"

// These four are the same underlying type, so the compiler does not notice a class and an id
// passed in the wrong order.
typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;

enum : DescType {
  typeWildCard = '****',
  typeFSS = 'fss ',
  typeAEList = 'list',
  typeNull = 'null',
  typeChar = 'TEXT',
  typeAppleEvent = 'aevt',
};
// Same value as typeAppleEvent, but used to match events rather than to mark a descriptor.
enum : AEEventClass { kCoreEventClass = 'aevt' };
enum : AEEventID { kAEQuitApplication = 'quit', kAEOpenApplication = 'oapp' };
enum : AEKeyword { keyDirectObject = '----' };

struct OpaqueAEDataStorage;
typedef OpaqueAEDataStorage* AEDataStorage;

// A plain struct: assignment copies the pointer, not the data behind it. `dataHandle` is null in
// an initialised descriptor and in the event passed to a handler.
struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
};
// The same type under another name, so list calls check `descriptorType` at run time.
typedef AEDesc AEDescList;
typedef AEDesc AppleEvent;

// Both descriptors are locals of the dispatcher; a handler must not keep their addresses.
typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent* theAppleEvent, AppleEvent* reply, UInt32 handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;

AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine);
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            UInt32 handlerRefcon, Boolean isSysHandler);
// Returns the handler's own result, or errAEEventNotHandled when none matches.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord);

// The factoring arguments are ignored, and a request for a record is refused with paramErr.
OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
OSErr AEPutPtr(AEDescList* theAEDescList, long index, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AECountItems(const AEDescList* theAEDescList, long* theCount);
OSErr AEGetNthPtr(const AEDescList* theAEDescList, long index, DescType desiredType, AEKeyword* theAEKeyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEDisposeDesc(AEDesc* theAEDesc);
void AEInitializeDesc(AEDesc* desc);

namespace appleevents {

// The high-level event record that announces an Apple event of this class and id.
EventRecord MakeHighLevelEvent(AEEventClass eventClass, AEEventID eventID);
void ResetForTesting();

}  // namespace appleevents
