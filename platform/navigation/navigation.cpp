#include "platform/navigation/navigation.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/memory/memory.h"
#include "platform/navigation/dialog.h"

namespace navigation {
namespace {

ScriptedAnswerProc gScriptedAnswer = nullptr;
// The file the last chooser handed out: when a chooser comes up again, its load failed.
std::string gHandedOut;

bool PassesTypeList(OSType fileType, const void* filterData) {
  return TypeListAccepts(static_cast<NavTypeListHandle>(const_cast<void*>(filterData)), fileType);
}

}  // namespace

void SetScriptedAnswerProc(ScriptedAnswerProc proc) { gScriptedAnswer = proc; }

bool TypeListAccepts(NavTypeListHandle typeList, OSType fileType) {
  if (!typeList || !*typeList) return true;
  // The count is trusted only as far as the handle reaches.
  Size size = GetHandleSize(reinterpret_cast<Handle>(typeList));
  if (size < Size(offsetof(NavTypeList, osType))) return true;
  SInt16 count = (*typeList)->osTypeCount;
  Size room = (size - Size(offsetof(NavTypeList, osType))) / Size(sizeof(OSType));
  if (count <= 0) return true;
  if (count > room) count = SInt16(room);
  const auto* codes = reinterpret_cast<const unsigned char*>(*typeList) + offsetof(NavTypeList, osType);
  for (SInt16 i = 0; i < count; ++i) {
    OSType code;
    std::memcpy(&code, codes + size_t(i) * sizeof(OSType), sizeof(code));
    if (code == fileType) return true;
  }
  return false;
}

}  // namespace navigation

OSErr NavChooseFile(AEDesc*, NavReplyRecord* reply, NavDialogOptions*, NavEventUPP, NavPreviewUPP,
                    NavObjectFilterUPP, NavTypeListHandle typeList, void*) {
  if (!reply) return paramErr;
  std::memset(reply, 0, sizeof(*reply));
  AEInitializeDesc(&reply->selection);
  host::Trace("chooser");

  std::string path;
  bool chosen = false;
  if (!events::QuitPending()) {
    navigation::ScriptedAnswer answer = navigation::ScriptedAnswer::NoScript;
    path = host::TakeOfferedFile();
    // A folder handed over is where the chooser comes up, not an answer.
    std::string startIn;
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) startIn.swap(path);
    if (!path.empty()) {
      answer = navigation::ScriptedAnswer::Chosen;
    } else if (navigation::gScriptedAnswer) {
      answer = navigation::gScriptedAnswer(&path);
    }
    if (answer == navigation::ScriptedAnswer::Chosen) {
      chosen = true;
    } else if (answer == navigation::ScriptedAnswer::NoScript) {
      chosen = navigation::RunChooserDialog(navigation::PassesTypeList, typeList, &path, navigation::gHandedOut,
                                            startIn);
    }
  }
  // A quit request that came while the chooser was up ends it as cancelled too.
  navigation::gHandedOut.clear();
  if (!chosen || events::QuitPending()) return userCanceledErr;
  navigation::gHandedOut = path;
  // The load follows at once and may be long: the pointer says so until the program next waits.
  host::Current()->ShowBusy(true);

  FSSpec file;
  OSErr err = files::MakeFSSpec(path, &file);
  if (err != noErr) return err;
  err = AECreateList(nullptr, 0, false, &reply->selection);
  if (err == noErr) err = AEPutPtr(&reply->selection, 1, typeFSS, &file, sizeof(file));
  if (err != noErr) {
    AEDisposeDesc(&reply->selection);
    return err;
  }
  reply->validRecord = true;
  return noErr;
}

OSErr NavDisposeReply(NavReplyRecord* reply) {
  if (!reply) return paramErr;
  return AEDisposeDesc(&reply->selection);
}
