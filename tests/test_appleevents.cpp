// Apple events: handlers by class and id, and descriptor lists.
#include <gtest/gtest.h>

#include <string>

#include "platform/appleevents/appleevents.h"

namespace {

int gCalls = 0;
UInt32 gRefcon = 0;
// Records each call and the refcon it was given, so a test can check both that dispatch happened
// and that the value from installation came through.
OSErr Handler(const AppleEvent*, AppleEvent*, UInt32 refcon) {
  ++gCalls;
  gRefcon = refcon;
  return noErr;
}

TEST(AppleEvents, DispatchesToTheHandlerOfItsClassAndId) {
  // Handlers outlive a single test, so the table is cleared first; otherwise the not-handled check
  // before installation could meet an earlier registration.
  appleevents::ResetForTesting();
  gCalls = 0;
  EventRecord quit = appleevents::MakeHighLevelEvent(kCoreEventClass, kAEQuitApplication);
  EXPECT_EQ(AEProcessAppleEvent(&quit), errAEEventNotHandled);
  ASSERT_EQ(AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, NewAEEventHandlerUPP(Handler), 7, false), noErr);
  EXPECT_EQ(AEProcessAppleEvent(&quit), noErr);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gRefcon, 7u);
  // Same class but a different id: matching on the class alone would run the handler and raise
  // gCalls to 2.
  EventRecord open = appleevents::MakeHighLevelEvent(kCoreEventClass, kAEOpenApplication);
  EXPECT_EQ(AEProcessAppleEvent(&open), errAEEventNotHandled);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, nullptr, 0, false), paramErr);
}

TEST(AppleEvents, DescriptorListItemsByNumberAndType) {
  AEDescList list;
  ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
  const char first[] = "first item";
  const unsigned char second[70] = {1, 2, 3};
  // Index 0 appends, so the two puts become items 1 and 2. The size counts the terminating null:
  // 10 characters plus 1 gives 11 bytes.
  ASSERT_EQ(AEPutPtr(&list, 0, typeChar, first, sizeof first), noErr);
  ASSERT_EQ(AEPutPtr(&list, 0, typeFSS, second, sizeof second), noErr);
  long count = 0;
  ASSERT_EQ(AECountItems(&list, &count), noErr);
  EXPECT_EQ(count, 2);

  unsigned char buffer[70] = {};
  AEKeyword keyword = 0;
  DescType type = 0;
  Size actual = 0;
  EXPECT_EQ(AEGetNthPtr(&list, 2, typeFSS, &keyword, &type, buffer, sizeof buffer, &actual), noErr);
  EXPECT_EQ(type, DescType(typeFSS));
  EXPECT_EQ(actual, 70);
  EXPECT_EQ(buffer[2], 3);

  // Out of range both ways, a type the item cannot give, and a buffer smaller than the item.
  EXPECT_EQ(AEGetNthPtr(&list, 0, typeFSS, &keyword, &type, buffer, sizeof buffer, &actual), errAEIllegalIndex);
  EXPECT_EQ(AEGetNthPtr(&list, 3, typeFSS, &keyword, &type, buffer, sizeof buffer, &actual), errAEIllegalIndex);
  EXPECT_EQ(AEGetNthPtr(&list, 1, typeFSS, &keyword, &type, buffer, sizeof buffer, &actual), errAECoercionFail);
  char small[4] = {};
  // The wildcard takes the item in its stored type, typeChar. A short buffer still returns noErr
  // with 4 of 11 bytes copied, so a caller detects truncation by comparing actual with its buffer
  // size.
  EXPECT_EQ(AEGetNthPtr(&list, 1, typeWildCard, &keyword, &type, small, sizeof small, &actual), noErr);
  EXPECT_EQ(actual, Size(sizeof first)) << "the actual size is the item's, not what was copied";
  // The copied bytes hold no terminator, hence the explicit length.
  EXPECT_EQ(std::string(small, 4), "firs");

  EXPECT_EQ(AEDisposeDesc(&list), noErr);
  EXPECT_EQ(list.dataHandle, nullptr);
  // Any error will do here; the test fixes no particular code for reading a disposed list.
  EXPECT_NE(AEGetNthPtr(&list, 1, typeFSS, &keyword, &type, buffer, sizeof buffer, &actual), noErr);
}

}  // namespace
