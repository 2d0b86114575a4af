// The chooser's interface: scripted answers, cancelling, quit requests, and the reply's list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/memory/memory.h"
#include "platform/navigation/navigation.h"
#include "tests/support/support.h"

namespace {

// The hooks below report through these globals. SetUp clears gTrace and gAsked only, so gAnswer
// and gPath keep what the previous test left, and a test must set whichever it relies on.
std::vector<std::string> gTrace;
navigation::ScriptedAnswer gAnswer = navigation::ScriptedAnswer::Cancelled;
std::string gPath;
int gAsked = 0;

void Record(const char* line) { gTrace.push_back(line); }

// Hands over gPath whatever the answer is, and counts the call so that a test can tell whether the
// chooser got as far as asking.
navigation::ScriptedAnswer Answer(std::string* path) {
  ++gAsked;
  *path = gPath;
  return gAnswer;
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace.clear();
    gAsked = 0;
    // A quit request still pending from elsewhere would make the chooser cancel, so it is dropped
    // both before and after each test; two tests here end with one posted.
    events::ResetForTesting();
    host::SetTraceProc(Record);
    navigation::SetScriptedAnswerProc(Answer);
  }
  void TearDown() override {
    // Also removes a proc that a test installed in place of Answer.
    navigation::SetScriptedAnswerProc(nullptr);
    host::SetTraceProc(nullptr);
    events::ResetForTesting();
  }
  OSErr Choose(NavReplyRecord* reply) {
    return NavChooseFile(nullptr, reply, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(NavigationTest, ChoiceGivesOneFileReference) {
  gAnswer = navigation::ScriptedAnswer::Chosen;
  // The file name is 84 characters, more than the 63 an FSSpec's name field holds, and a folder
  // has a space in it. The full path must still come back from the FSSpec below.
  gPath = testing_support::TempDir() + "/some where/" + std::string(80, 'p') + ".png";
  NavReplyRecord reply;
  ASSERT_EQ(Choose(&reply), noErr);
  EXPECT_TRUE(reply.validRecord);
  EXPECT_EQ(gTrace, std::vector<std::string>{"chooser"});
  long count = 0;
  ASSERT_EQ(AECountItems(&reply.selection, &count), noErr);
  EXPECT_EQ(count, 1);

  FSSpec file;
  AEKeyword keyword = 0;
  DescType type = 0;
  Size actual = 0;
  ASSERT_EQ(AEGetNthPtr(&reply.selection, 1, typeFSS, &keyword, &type, &file, sizeof(file), &actual), noErr);
  EXPECT_EQ(type, typeFSS);
  // An FSSpec is 2 bytes of volume number, 4 of directory ID and a 64-byte name: 70.
  EXPECT_EQ(actual, 70);
  std::string path;
  ASSERT_EQ(files::PathOfFSSpec(file, &path), noErr);
  EXPECT_EQ(path, gPath);

  // Index out of range, wrong type, a short buffer.
  EXPECT_EQ(AEGetNthPtr(&reply.selection, 0, typeFSS, &keyword, &type, &file, sizeof(file), &actual), errAEIllegalIndex);
  EXPECT_EQ(AEGetNthPtr(&reply.selection, 2, typeFSS, &keyword, &type, &file, sizeof(file), &actual), errAEIllegalIndex);
  EXPECT_NE(AEGetNthPtr(&reply.selection, 1, typeChar, &keyword, &type, &file, sizeof(file), &actual), noErr);
  unsigned char small[8];
  // Only 4 of the 8 bytes are offered, so small[4] is the first that must keep its filler.
  std::memset(small, 0xAB, sizeof(small));
  actual = 0;
  EXPECT_EQ(AEGetNthPtr(&reply.selection, 1, typeFSS, &keyword, &type, small, 4, &actual), noErr);
  EXPECT_EQ(actual, 70);  // the item's size, not what fitted
  EXPECT_EQ(small[4], 0xAB);

  EXPECT_EQ(NavDisposeReply(&reply), noErr);
  EXPECT_EQ(NavDisposeReply(&reply), noErr);  // twice is harmless
}

TEST_F(NavigationTest, CancelGivesNoSelection) {
  gAnswer = navigation::ScriptedAnswer::Cancelled;
  NavReplyRecord reply;
  // Filled with junk so that the checks below pass only if the chooser itself resets the reply
  // when cancelled.
  std::memset(&reply, 0x5A, sizeof(reply));
  EXPECT_EQ(Choose(&reply), userCanceledErr);
  EXPECT_FALSE(reply.validRecord);
  long count = -1;
  EXPECT_NE(AECountItems(&reply.selection, &count), noErr);  // not a list at all
  EXPECT_EQ(gAsked, 1);
  EXPECT_EQ(gTrace.size(), 1u);
  EXPECT_EQ(NavDisposeReply(&reply), noErr);
}

TEST_F(NavigationTest, NoScriptFallsBackToTheDialog) {
  // The dialog needs a person; with a quit request pending it ends as cancelled before asking.
  gAnswer = navigation::ScriptedAnswer::NoScript;
  events::PostQuitRequest();
  NavReplyRecord reply;
  EXPECT_EQ(Choose(&reply), userCanceledErr);
  EXPECT_FALSE(reply.validRecord);
  // The pending request is noticed before the scripted proc is called, yet the trace line is still
  // written.
  EXPECT_EQ(gAsked, 0);
  EXPECT_EQ(gTrace, std::vector<std::string>{"chooser"});
  NavDisposeReply(&reply);
}

// Posts the request and then answers Chosen, so a cancelled result can only come from looking for
// a quit request after the answer.
navigation::ScriptedAnswer QuitWhileUp(std::string* path) {
  ++gAsked;
  events::PostQuitRequest();
  *path = "/tmp/chosen.png";
  return navigation::ScriptedAnswer::Chosen;
}

TEST_F(NavigationTest, QuitRequestWhileUpCancels) {
  navigation::SetScriptedAnswerProc(QuitWhileUp);
  NavReplyRecord reply;
  EXPECT_EQ(Choose(&reply), userCanceledErr);
  EXPECT_FALSE(reply.validRecord);
  EXPECT_EQ(gAsked, 1);
  NavDisposeReply(&reply);
  EXPECT_TRUE(events::QuitPending());  // the request itself is still there for the event loop
}

TEST_F(NavigationTest, TypeListAcceptsOnlyItsCodes) {
  // An 8-byte header, then three 4-byte codes: 20 bytes.
  Handle h = NewHandleClear(8 + 3 * 4);
  ASSERT_NE(h, nullptr);
  auto list = reinterpret_cast<NavTypeListHandle>(h);
  (*list)->osTypeCount = 3;
  const OSType codes[3] = {'JPEG', 'GIFf', kUnknownType};
  std::memcpy(*h + 8, codes, sizeof(codes));
  EXPECT_TRUE(navigation::TypeListAccepts(list, 'JPEG'));
  // Matched as a listed code, not as a wildcard: 'TEXT' is still refused.
  EXPECT_TRUE(navigation::TypeListAccepts(list, kUnknownType));
  EXPECT_FALSE(navigation::TypeListAccepts(list, 'TEXT'));
  EXPECT_TRUE(navigation::TypeListAccepts(nullptr, 'TEXT'));
  // A count larger than the handle is read only as far as the handle goes.
  (*list)->osTypeCount = 30000;
  // 30000 codes would take 120008 bytes, but the handle has 20. The codes really there are still
  // found, and the search for 'PICT' must stop after the third.
  EXPECT_TRUE(navigation::TypeListAccepts(list, 'GIFf'));
  EXPECT_FALSE(navigation::TypeListAccepts(list, 'PICT'));
  DisposeHandle(h);
}

}  // namespace
