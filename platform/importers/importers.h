// Graphics importers: open a picture file, tell its size and depth, draw it into a port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/files.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/types/types.h"

struct ComponentInstanceRecord;
typedef ComponentInstanceRecord* ComponentInstance;
typedef ComponentInstance GraphicsImportComponent;
typedef long ComponentResult;

typedef UInt32 CodecType;
typedef UInt32 CodecQ;
enum : CodecQ {
  codecMinQuality = 0x000,
  codecLowQuality = 0x100,
  codecNormalQuality = 0x200,
  codecHighQuality = 0x300,
  codecMaxQuality = 0x3FF,
  codecLosslessQuality = 0x400,
};

#pragma pack(push, 2)
struct ImageDescription {
  SInt32 idSize;          // bytes of this record
  CodecType cType;        // the decoder: 'jpeg', 'png ', 'gif ', ...
  SInt32 resvd1;
  SInt16 resvd2;
  SInt16 dataRefIndex;
  SInt16 version;
  SInt16 revisionLevel;
  SInt32 vendor;
  CodecQ temporalQuality;
  CodecQ spatialQuality;
  SInt16 width;
  SInt16 height;
  Fixed hRes;             // 72 dpi
  Fixed vRes;
  SInt32 dataSize;        // bytes of the file, saturated
  SInt16 frameCount;
  Str31 name;             // the decoder's name
  SInt16 depth;           // 1..32 colour, 33..40 grey (32 + bits)
  SInt16 clutID;
};
#pragma pack(pop)
typedef ImageDescription* ImageDescriptionPtr;
typedef ImageDescriptionPtr* ImageDescriptionHandle;

// A 3 x 3 transformation of row vectors: (x', y', w') = (x, y, 1) * matrix. Every entry is 16.16.
struct MatrixRecord {
  Fixed matrix[3][3];
};

constexpr Fixed fixed1 = 0x00010000;

void SetIdentityMatrix(MatrixRecord* matrix);
// Appends a scale by (sx, sy) about (aboutX, aboutY).
void ScaleMatrix(MatrixRecord* matrix, Fixed scaleX, Fixed scaleY, Fixed aboutX, Fixed aboutY);
// Rounded to the nearest 1/65536 and saturated; NaN gives 0.
Fixed X2Fix(double x);
double Fix2X(Fixed x);

// An importer for a file. The file is mapped read-only, so that its bytes are read as the decoder
// needs them; directories and other non-regular files are refused. memFullErr for a picture that
// would not fit the memory available. The decoder is picked by content, then by extension.
// cantFindHandler when no decoder takes the file, fnfErr when it cannot be opened.
OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi);
ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent ci, Rect* naturalBounds);
// A new handle (the caller disposes it with DisposeHandle).
ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent ci, ImageDescriptionHandle* desc);
// Only scalings with a translation are drawn; other matrices give paramErr.
ComponentResult GraphicsImportSetMatrix(GraphicsImportComponent ci, const MatrixRecord* matrix);
// A NULL port draws into the current port when GraphicsImportDraw runs.
ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gdh);
ComponentResult GraphicsImportSetQuality(GraphicsImportComponent ci, CodecQ quality);
// Decodes the picture into the port, 32-bit or 16-bit (each channel truncated to 5 bits, top bit
// clear), through the matrix and clipped to the port. codecBadDataErr when the data ends or is
// damaged; what was decoded by then is drawn.
ComponentResult GraphicsImportDraw(GraphicsImportComponent ci);
OSErr CloseComponent(ComponentInstance ci);

// A progress procedure hears of a draw on the toolbox's thread as it goes: codecProgressOpen
// first, then codecProgressUpdatePercent with the share of rows done (16.16, 0 to 1) every few
// milliseconds, then codecProgressClose. Its result is not looked at.
enum : short { codecProgressOpen = 0, codecProgressUpdatePercent = 1, codecProgressClose = 2 };
typedef OSErr (*ICMProgressProcPtr)(short message, Fixed completeness, long refcon);
struct ICMProgressProcRecord {
  ICMProgressProcPtr progressProc;
  long progressRefCon;
};
// NULL, or a record whose procedure is NULL, turns progress off for this importer; an importer
// with none set uses the default (importers::SetDefaultProgressProc).
ComponentResult GraphicsImportSetProgressProc(GraphicsImportComponent ci, ICMProgressProcRecord* progressProc);

namespace importers {

// An importer over bytes in memory, for tests and fuzzing. The bytes are referenced, not copied:
// they must stay valid until CloseComponent. `extensionOrNull` ("png", no dot) is the hint used
// when no decoder recognises the content.
OSErr NewImporterForData(const uint8_t* data, size_t size, const char* extensionOrNull, ComponentInstance* gi);

// The progress procedure of importers that were given none: the Dialog Manager's progress window.
void SetDefaultProgressProc(ICMProgressProcPtr proc, long refcon);
// The name of the file whose picture GraphicsImportDraw is drawing on the toolbox's thread (for a
// progress window); empty when none is, or it came from memory.
std::string DrawingName();

// How a draw on the toolbox's thread waits for its decode: `work(arg)` is to run to its end, on a
// thread of the waiter's choosing, while the waiter calls `tick(arg)` on the toolbox's thread
// every few milliseconds. The waiter may set `*cancel` (a quit request): the decode then stops at
// its next row or scan. The Event Manager installs it; without one, and on any other thread, the
// decode runs where it is called.
typedef void (*BusyWaitProc)(void (*work)(void* arg), void (*tick)(void* arg), void* arg, std::atomic<bool>* cancel);
void SetBusyWaitProc(BusyWaitProc proc);
// Where the waiter has no thread to run the work on, it runs the work where it is, and the rows
// give it its turns: each row done, and each poll of a decoder between its scans, calls the turn
// procedure, which the Event Manager installs beside its wait.
typedef void (*BusyTurnProc)();
void SetBusyTurnProc(BusyTurnProc proc);

// The process is ending: every decode, on any thread, stops at its next row, and any later one
// at its first.
void EndAllLoads();

}  // namespace importers
