/*
 * Keeps one table of event handlers for the process and runs the one that matches a high-level
 * event record; it also builds, reads and frees lists of typed values. An event's class and id
 * travel packed in the record: MakeHighLevelEvent packs them and AEProcessAppleEvent unpacks them.
 * A list starts in AECreateList, is filled with copies by AEPutPtr, and ends in AEDisposeDesc,
 * which frees its items as well. Descriptors hold their storage by raw pointer, so a copied AEDesc
 * shares it and just one of the copies may be disposed.
 */
#include "platform/appleevents/appleevents.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// A descriptor's data: one typed value, or for a list its items.
struct OpaqueAEDataStorage {
  std::vector<unsigned char> bytes;
  // The vector does not free what its items point to; AEDisposeDesc has to walk them.
  std::vector<AEDesc> items;
};

namespace {

// AEInstallEventHandler keeps at most one entry for a class and id pair.
struct InstalledHandler {
  AEEventClass eventClass;
  AEEventID eventID;
  AEEventHandlerUPP handler;
  UInt32 refcon;
};

// Built on first use, so a handler can be installed even from another file's static initialiser.
std::vector<InstalledHandler>& Handlers() {
  static std::vector<InstalledHandler> handlers;
  return handlers;
}

}  // namespace

// Overwrites without freeing: a descriptor that still owns storage must go through AEDisposeDesc
// instead.
void AEInitializeDesc(AEDesc* desc) {
  if (!desc) return;
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine) { return userRoutine; }

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            UInt32 handlerRefcon, Boolean) {
  if (!handler) return paramErr;
  // A second install for the same pair replaces the handler and refcon in place.
  for (InstalledHandler& h : Handlers()) {
    if (h.eventClass == theAEEventClass && h.eventID == theAEEventID) {
      h.handler = handler;
      h.refcon = handlerRefcon;
      return noErr;
    }
  }
  Handlers().push_back({theAEEventClass, theAEEventID, handler, handlerRefcon});
  return noErr;
}

// The record carries the event's class in `message` and its id in the bits of `where`.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord) {
  if (!theEventRecord || theEventRecord->what != kHighLevelEvent) return paramErr;
  AEEventClass eventClass = theEventRecord->message;
  // `v` holds the high half and `h` the low: 'quit' is 0x71756974, so v is 0x7175 and h is 0x6974.
  // The UInt16 casts stop a negative half from spreading its sign over the other bits.
  AEEventID eventID = (UInt32(UInt16(theEventRecord->where.v)) << 16) | UInt16(theEventRecord->where.h);
  for (const InstalledHandler& h : Handlers()) {
    if (h.eventClass == eventClass && h.eventID == eventID) {
      AppleEvent event, reply;
      AEInitializeDesc(&event);
      AEInitializeDesc(&reply);
      // The event has a type but no data, and the reply stays null.
      event.descriptorType = typeAppleEvent;
      // The search ends with this call, so a handler that installs others, which may move the
      // vector, does not upset the loop.
      return h.handler(&event, &reply, h.refcon);
    }
  }
  return errAEEventNotHandled;
}

OSErr AECreateList(const void*, Size, Boolean isRecord, AEDescList* resultList) {
  if (!resultList) return paramErr;
  // Nulled before the checks below, so a failed call leaves a descriptor that AEDisposeDesc
  // accepts.
  AEInitializeDesc(resultList);
  if (isRecord) return paramErr;
  auto* storage = new (std::nothrow) OpaqueAEDataStorage;
  if (!storage) return memFullErr;
  resultList->descriptorType = typeAEList;
  resultList->dataHandle = storage;
  return noErr;
}

OSErr AEPutPtr(AEDescList* theAEDescList, long index, DescType typeCode, const void* dataPtr, Size dataSize) {
  if (!theAEDescList || theAEDescList->descriptorType != typeAEList || !theAEDescList->dataHandle) {
    return errAEWrongDataType;
  }
  // A null pointer is accepted with size 0 and gives an empty item.
  if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
  std::vector<AEDesc>& items = theAEDescList->dataHandle->items;
  // Index 0 or one past the end appends; an existing index is replaced.
  if (index < 0 || size_t(index) > items.size() + 1) return errAEIllegalIndex;
  // Allocated before the list is touched, so running out of memory here leaves the list as it was.
  auto* storage = new (std::nothrow) OpaqueAEDataStorage;
  if (!storage) return memFullErr;
  const auto* bytes = static_cast<const unsigned char*>(dataPtr);
  storage->bytes.assign(bytes, bytes + dataSize);
  AEDesc item{typeCode, storage};
  // With two items, index 0 or 3 appends and index 2 replaces items[1].
  if (index == 0 || size_t(index) == items.size() + 1) {
    items.push_back(item);
  } else {
    // The old item's storage must be freed before the overwrite loses its pointer.
    AEDisposeDesc(&items[size_t(index) - 1]);
    items[size_t(index) - 1] = item;
  }
  return noErr;
}

OSErr AECountItems(const AEDescList* theAEDescList, long* theCount) {
  if (!theAEDescList || !theCount) return paramErr;
  if (theAEDescList->descriptorType != typeAEList || !theAEDescList->dataHandle) return errAEWrongDataType;
  *theCount = long(theAEDescList->dataHandle->items.size());
  return noErr;
}

OSErr AEGetNthPtr(const AEDescList* theAEDescList, long index, DescType desiredType, AEKeyword* theAEKeyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
  if (!theAEDescList || theAEDescList->descriptorType != typeAEList || !theAEDescList->dataHandle) {
    return errAEWrongDataType;
  }
  const std::vector<AEDesc>& items = theAEDescList->dataHandle->items;
  // Indexes start at 1: with two items, 1 and 2 are valid and 0 is refused.
  if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
  const AEDesc& item = items[size_t(index) - 1];
  // No coercions exist: the item gives only its own type.
  if (desiredType != typeWildCard && desiredType != item.descriptorType) return errAECoercionFail;
  const std::vector<unsigned char>& bytes = item.dataHandle->bytes;
  if (theAEKeyword) *theAEKeyword = keyDirectObject;
  if (typeCode) *typeCode = item.descriptorType;
  // Reports the full size even when the copy is cut short: a 10-byte item read with a maximum of 4
  // copies 4 bytes and reports 10. A null `dataPtr` asks for the type and size alone.
  if (actualSize) *actualSize = Size(bytes.size());
  if (maximumSize < 0) return paramErr;
  if (dataPtr && maximumSize > 0) {
    std::memcpy(dataPtr, bytes.data(), std::min(bytes.size(), size_t(maximumSize)));
  }
  return noErr;
}

OSErr AEDisposeDesc(AEDesc* theAEDesc) {
  if (!theAEDesc) return noErr;
  if (theAEDesc->dataHandle) {
    // Items are descriptors too, so the same call frees their storage before the list's own.
    for (AEDesc& item : theAEDesc->dataHandle->items) AEDisposeDesc(&item);
    delete theAEDesc->dataHandle;
  }
  // Back to null, so disposing the same descriptor twice does nothing the second time.
  AEInitializeDesc(theAEDesc);
  return noErr;
}

namespace appleevents {

EventRecord MakeHighLevelEvent(AEEventClass eventClass, AEEventID eventID) {
  EventRecord event{};
  event.what = kHighLevelEvent;
  event.message = eventClass;
  // The SInt16 conversions keep the bit pattern, which AEProcessAppleEvent reads back as unsigned
  // halves.
  event.where.v = SInt16(eventID >> 16);
  event.where.h = SInt16(eventID & 0xFFFF);
  return event;
}

// The table lasts as long as the process, so handlers from one test would otherwise reach the
// next.
void ResetForTesting() { Handlers().clear(); }

}  // namespace appleevents
